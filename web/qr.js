// QR codes: the transfer QR payload and the QR encoder that draws it. Loaded first, so that the
// shell and every screen can draw codes; its functions come with the payment screens.
