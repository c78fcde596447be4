#include "tools/drevos/GameInterface/View.h"

#include <memory>

#include "graphics/Camera.h"

namespace {

class ViewNone : public View
{
public:
	CCamera* GetCamera() override { return &m_Camera; }

private:
	CCamera m_Camera;
};

std::unique_ptr<ViewNone> s_ViewNone;

}	// namespace

View* View::GetView_None()
{
	if (!s_ViewNone)
		s_ViewNone.reset(new ViewNone);
	return s_ViewNone.get();
}

void View::DestroyViews()
{
	s_ViewNone.reset();
}
