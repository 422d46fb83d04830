// spa
