/*
 * Keeps the installed viewer in one static pointer, through which a dying table reports itself;
 * with no viewer installed the report is skipped.
 */
#include "kt/AbstractProfileTable.h"

static IProfileTableViewer* s_ProfileTableViewer = nullptr;

IProfileTableViewer* GetProfileTableViewer()
{
	return s_ProfileTableViewer;
}

void SetProfileTableViewer(IProfileTableViewer* viewer)
{
	s_ProfileTableViewer = viewer;
}

AbstractProfileTable::~AbstractProfileTable()
{
	if (s_ProfileTableViewer)
		s_ProfileTableViewer->TableIsDeleted(this);
}

bool AbstractProfileTable::IsHighlightRow(size_t /*row*/)
{
	return false;
}
