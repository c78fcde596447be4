#include <cwctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/file/vfs/vfs_tree.h"

namespace {

class FakeLoader : public IFileLoader
{
public:
	explicit FakeLoader(size_t precedence)
		: m_precedence(precedence)
	{
	}

	size_t Precedence() const override { return m_precedence; }
	wchar_t LocationCode() const override { return 'T'; }
	::Path Path() const override { return ::Path(); }
	Status Load(const ::Path&, const std::shared_ptr<u8>&, size_t) override { return INFO::OK; }

private:
	size_t m_precedence;
};

const PIFileLoader folder = std::make_shared<FakeLoader>(1);

std::wstring Names(const VfsDirectory& directory)
{
	std::wstring names;
	for(const auto& entry : directory.Files())
		names += entry.first.string() + L" ";
	return names;
}

// Enough names to make the index grow several times and be reserved ahead, with collisions of its
// home slots, and erasures in the middle of their runs.
TEST(VfsTree, IndexFollowsEveryChangeOfTheMaps)
{
	VfsDirectory directory;
	std::vector<std::wstring> names;
	for(int i = 0; i < 300; i++)
	{
		names.push_back(L"File" + std::to_wstring(i * 7919 % 1000) + L".XML");
		directory.AddFile(VfsFile(Path(names.back()), (size_t)i, 0, 0, folder));
		ASSERT_TRUE(directory.Validate()) << "after adding " << i;
		// Room made while entries stand rehashes them; reserving less than
		// the index holds shrinks nothing.
		if(i == 100)
			directory.ReserveFiles(1000);
		if(i == 200)
			directory.ReserveFiles(1);
	}
	for(int i = 0; i < 5; i++)
		directory.AddSubdirectory(Path(L"Sub" + std::to_wstring(i)));
	ASSERT_TRUE(directory.Validate());

	for(size_t i = 0; i < names.size(); i++)
	{
		std::wstring lower = names[i];
		for(wchar_t& c : lower)
			c = (wchar_t)towlower(c);
		const VfsFile* file = directory.GetFile(VfsName{ lower.c_str(), lower.length() });
		ASSERT_TRUE(file != nullptr) << "found whatever the case: " << i;
		EXPECT_EQ(i, file->Size());
	}
	EXPECT_EQ(nullptr, directory.GetFile(Path(L"file1.xm")));
	EXPECT_EQ(nullptr, directory.GetFile(Path(L"file1.xmll")));
	EXPECT_TRUE(directory.GetSubdirectory(Path(L"SUB3")) != nullptr);
	EXPECT_EQ(nullptr, directory.GetSubdirectory(Path(L"Sub5")));

	// Every other file goes; the rest must still be found.
	for(size_t i = 0; i < names.size(); i += 2)
	{
		directory.Invalidate(Path(names[i]));
		ASSERT_TRUE(directory.Validate()) << "after erasing " << i;
	}
	for(size_t i = 0; i < names.size(); i++)
		EXPECT_EQ(i % 2 == 1, directory.GetFile(Path(names[i])) != nullptr) << i;
	directory.Invalidate(Path(L"never added"));
	EXPECT_TRUE(directory.Validate());

	// A copy indexes its own elements.
	const VfsDirectory copy(directory);
	EXPECT_TRUE(copy.Validate());
	VfsDirectory assigned;
	assigned = directory;
	EXPECT_TRUE(assigned.Validate());
	directory.Clear();
	EXPECT_TRUE(directory.Validate());
	EXPECT_EQ(nullptr, directory.GetFile(Path(names[1])));
	EXPECT_TRUE(assigned.GetFile(Path(names[1])) != nullptr);
	EXPECT_TRUE(assigned.GetSubdirectory(Path(L"sub0")) != nullptr);
}

TEST(VfsTree, NamesKeepTheirFirstSpellingAndOrder)
{
	VfsDirectory directory;
	directory.AddFile(VfsFile(Path(L"b.txt"), 1, 0, 0, folder));
	directory.AddFile(VfsFile(Path(L"A.txt"), 2, 0, 0, folder));
	// Same name in another case, added last at equal priority and time: the
	// file (its spelling included) is replaced, the key is not.
	const VfsFile* stored = directory.AddFile(VfsFile(Path(L"B.TXT"), 3, 0, 0, folder));
	EXPECT_EQ(L"B.TXT", stored->Name().string());
	EXPECT_EQ(3u, stored->Size());
	EXPECT_EQ(L"A.txt b.txt ", Names(directory)) << "in case-insensitive order, keys as first added";
	// Lower priority never replaces.
	directory.AddFile(VfsFile(Path(L"a.TXT"), 4, 0, 0, folder));
	directory.AddFile(VfsFile(Path(L"a.txt"), 5, 100, 1, folder));
	EXPECT_EQ(5u, directory.GetFile(Path(L"A.TXT"))->Size());
	directory.AddFile(VfsFile(Path(L"a.txt"), 6, 1000, 0, folder));
	EXPECT_EQ(5u, directory.GetFile(Path(L"A.TXT"))->Size()) << "a newer file of lower priority";
	EXPECT_TRUE(directory.Validate());
}

}	// namespace
