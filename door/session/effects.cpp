// Animated text effects and terminal-variant display.
