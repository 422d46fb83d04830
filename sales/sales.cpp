// sales
