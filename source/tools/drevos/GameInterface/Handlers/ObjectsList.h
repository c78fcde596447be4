#ifndef INCLUDED_DREVOS_OBJECTSLIST
#define INCLUDED_DREVOS_OBJECTSLIST

// What the UI lists as placeable: each template name (UTF-8, as the template
// manager gives it) decoded to the wide id that creates it again; "actor|"
// names are bare actors (type 1) shown without the prefix. Sorted by the
// shown name.

#include <string>
#include <vector>

#include "tools/drevos/GameInterface/Messages.h"

namespace DrevosMessage {

std::vector<sObjectsListItem> MakeObjectsList(const std::vector<std::string>& templateNames);

}	// namespace DrevosMessage

#endif
