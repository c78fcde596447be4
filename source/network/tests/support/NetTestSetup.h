#ifndef INCLUDED_NETTESTSETUP
#define INCLUDED_NETTESTSETUP

// Shared by the network tests: the script engine and the transport library
// started once for the test program, and helpers for byte fixtures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/types.h"
#include "network/NetHost.h"
#include "scriptinterface/ScriptEngine.h"

class NetTestEnvironment : public testing::Environment
{
public:
	void SetUp() override
	{
		ScriptInterface::StartUp();
		CNetHost::Initialize();
	}
	void TearDown() override
	{
		CNetHost::Deinitialize();
		ScriptInterface::ShutDown();
	}
};

// "0B 00 09" -> bytes.
inline std::vector<u8> Bytes(const std::string& hex)
{
	std::vector<u8> out;
	for (size_t i = 0; i + 1 < hex.size(); )
	{
		if (hex[i] == ' ')
		{
			++i;
			continue;
		}
		out.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
		i += 2;
	}
	return out;
}

inline std::string HexBytes(const u8* data, size_t len)
{
	static const char digits[] = "0123456789ABCDEF";
	std::string out;
	for (size_t i = 0; i < len; ++i)
	{
		if (i)
			out += ' ';
		out += digits[data[i] >> 4];
		out += digits[data[i] & 15];
	}
	return out;
}

#endif
