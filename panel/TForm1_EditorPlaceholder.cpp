// Placeholder of the option editor's entry point until the editor lands: the
// grid's selection calls it; the editor's own file replaces this one.
#include "TForm1.h"

void TForm1::ShowEntryOptions(int) {}
