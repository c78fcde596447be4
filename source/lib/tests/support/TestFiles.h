#ifndef INCLUDED_TESTFILES
#define INCLUDED_TESTFILES

// Files on disk as a test prepares and inspects them, with the standard
// streams rather than the code under test.

#include <fstream>
#include <iterator>
#include <string>

// The whole file, byte for byte; empty when it cannot be opened.
inline std::string test_ReadFile(const std::string& pathname)
{
	std::ifstream in(pathname, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or replaces the file with exactly contents. The folder must exist;
// nothing is reported when writing fails (the test sees the file missing).
inline void test_WriteFile(const std::string& pathname, const std::string& contents)
{
	std::ofstream out(pathname, std::ios::binary | std::ios::trunc);
	out << contents;
}

#endif
