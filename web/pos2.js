// The touch POS screens: the table map and the order screen for touch tills. They attach to the
// shell through `ui2On`, `renderTables2` and `renderOrder2`, which the shell calls on the table
// screen; until they come the shell's own table screen is shown.
