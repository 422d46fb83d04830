// The payment screen of an open bill: payment methods, split bills and the receipt.
