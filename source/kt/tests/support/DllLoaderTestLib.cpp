// A shared library for the dynamic library loader's tests, built under several
// file names next to test_kt; each copy tells which one it is.

extern "C" __attribute__((visibility("default"))) const char* dlltest_identity()
{
	return DLLTEST_IDENTITY;
}
