// A program that does nothing: the tests read its version information and
// signature.
int wmain()
{
    return 0;
}
