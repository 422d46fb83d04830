// Area price lists and holiday surcharges: their settings screens and the price of a line.
