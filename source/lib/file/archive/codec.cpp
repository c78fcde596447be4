/*
 * Gives the codec interface its virtual destructor, which has nothing to release.
 */
#include "lib/file/archive/codec.h"

ICodec::~ICodec()
{
}
