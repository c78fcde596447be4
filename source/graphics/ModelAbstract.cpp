/*
 * Supplies the shared defaults and the parent check with which position validation starts.
 */
#include "graphics/ModelAbstract.h"

#include "lib/debug.h"

CModelAbstract::CModelAbstract()
	: m_Parent(nullptr), m_PositionValid(false), m_PlayerID(-1), m_ShadingColor(1.f, 1.f, 1.f, 1.f)
{
}

CModelAbstract::~CModelAbstract() = default;

void CModelAbstract::SetEntityVariable(const std::string&, float)
{
}

bool CModelAbstract::ValidateThroughParent()
{
	if (m_PositionValid)
	{
		ENSURE(!m_Parent || m_Parent->m_PositionValid);
		return true;
	}
	if (m_Parent && !m_Parent->m_PositionValid)
	{
		// The parent validates its props too, this object included, so nothing remains to be done.
		m_Parent->ValidatePosition();
		ENSURE(m_PositionValid);
		return true;
	}
	return false;
}
