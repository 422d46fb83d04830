// The kitchen display and the voice settings. The shell dispatches the "kds" screen to
// `renderKds` and opens the voice settings with `voiceModal`; both come with the kitchen display.
