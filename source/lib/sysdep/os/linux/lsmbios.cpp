#include "lib/sysdep/smbios.h"

#include <cstdio>
#include <vector>

namespace SMBIOS {

// The kernel exports the structure table itself (without the entry point);
// reading it needs root on most systems.
Status ReadRawTable(std::vector<u8>& bytes)
{
	FILE* f = fopen("/sys/firmware/dmi/tables/DMI", "rb");
	if (!f)
		return ERR::NOT_SUPPORTED;
	u8 buffer[4096];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), f)) != 0)
		bytes.insert(bytes.end(), buffer, buffer + n);
	fclose(f);
	return bytes.empty() ? ERR::NOT_SUPPORTED : INFO::OK;
}

}	// namespace SMBIOS
