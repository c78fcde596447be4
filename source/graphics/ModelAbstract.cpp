#include "graphics/ModelAbstract.h"

CModelAbstract::CModelAbstract()
	: m_Parent(nullptr), m_PositionValid(false), m_PlayerID(-1), m_ShadingColor(1.f, 1.f, 1.f, 1.f)
{
}

CModelAbstract::~CModelAbstract() = default;

void CModelAbstract::SetEntityVariable(const std::string&, float)
{
}
