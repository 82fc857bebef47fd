#pragma once
// Reading the tool's command line: "d.d.dd.dddd <show flag> <unused>".

// The argument as a decimal integer; 0 when it is no number (also when it
// is out of range or has anything after the digits).
int ReadIntegerArgument(const char* text);
