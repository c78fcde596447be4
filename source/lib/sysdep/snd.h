#ifndef INCLUDED_SND
#define INCLUDED_SND

// The sound card and its driver, for the system information log. Nothing
// tells them here: snd_detect writes "Unknown" into both.

#include <cstddef>

const size_t SND_CARD_LEN = 128;
extern wchar_t snd_card[SND_CARD_LEN];

const size_t SND_DRV_VER_LEN = 256;
extern wchar_t snd_drv_ver[SND_DRV_VER_LEN];

void snd_detect();

#endif
