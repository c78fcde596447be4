/*
 * Creates the folder with mkdtemp, which writes the final name into tmpl, and ignores errors on
 * removal.
 */
#include "lib/tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempDir::TempDir()
{
	char tmpl[] = "/tmp/velmora-test-XXXXXX";
	if (!mkdtemp(tmpl))
		throw std::runtime_error("mkdtemp failed");
	m_Path = tmpl;
}

TempDir::~TempDir()
{
	std::error_code ec;
	std::filesystem::remove_all(m_Path, ec);
}
