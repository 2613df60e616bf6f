// The console the program prints to. Channel names are UTF-8 bytes and are
// printed as they are; a Windows console shows them as such only when its
// output code page is UTF-8. Elsewhere there is nothing to do.
#pragma once

// Sets the attached console's output code page to UTF-8 (Windows only). The
// bytes written do not change, only how a console window shows them.
void useUtf8Console();
