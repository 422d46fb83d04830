// datatools
