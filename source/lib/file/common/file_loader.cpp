/*
 * Defines the interface's virtual destructor out of line, once for all loaders.
 */
#include "lib/file/common/file_loader.h"

IFileLoader::~IFileLoader()
{
}
