#ifndef INCLUDED_TEMPDIR
#define INCLUDED_TEMPDIR

#include <string>

#include <gtest/gtest.h>

// A fresh folder under /tmp for one test, removed with everything in it.
class TempDir
{
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& Get() const { return m_Path; }
	std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
	std::string m_Path;
};

// Fixture form: m_Temp lives for the duration of one test.
class TempDirTest : public testing::Test
{
protected:
	TempDir m_Temp;
};

#endif
