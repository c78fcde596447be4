/*
 * Holds two global strings, empty until snd_detect fills them with a placeholder.
 */
#include "lib/sysdep/snd.h"

#include "lib/secure_crt.h"

wchar_t snd_card[SND_CARD_LEN];
wchar_t snd_drv_ver[SND_DRV_VER_LEN];

void snd_detect()
{
	wcscpy_s(snd_card, SND_CARD_LEN, L"Unknown");
	wcscpy_s(snd_drv_ver, SND_DRV_VER_LEN, L"Unknown");
}
