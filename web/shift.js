// Cashier shifts: the shift check at login, the top-bar badge, the shift panel and the opening
// and closing dialogs. They replace the shell's `shiftAtLogin`, `shiftBadge`, `needShift`,
// `loadShift`, `shiftPanel`, `shiftOpenModal` and `shiftCloseModal`.
