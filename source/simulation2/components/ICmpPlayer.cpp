#include "simulation2/components/ICmpPlayer.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

// A colour no palette uses, so that a player whose script cannot answer
// shows up as such.
template<>
struct ScriptCallDefault<CColor>
{
	static CColor Get() { return CColor(-1.f, -1.f, -1.f, 1.f); }
};

BEGIN_INTERFACE_WRAPPER(Player)
END_INTERFACE_WRAPPER(Player)

// The host of script components of this interface.
class CCmpPlayerScripted : public ICmpPlayer
{
public:
	DEFAULT_SCRIPT_WRAPPER(PlayerScripted)

	void SetName(const std::wstring& name) override
	{
		m_Script.CallVoid("SetName", name);
	}

	void SetCiv(const std::wstring& civcode) override
	{
		m_Script.CallVoid("SetCiv", civcode);
	}

	void SetColour(int r, int g, int b) override
	{
		m_Script.CallVoid("SetColour", r, g, b);
	}

	CColor GetColour() override
	{
		return m_Script.Call<CColor>("GetColour");
	}

	CFixedVector3D GetStartingCameraPos() override
	{
		return m_Script.Call<CFixedVector3D>("GetStartingCameraPos");
	}

	CFixedVector3D GetStartingCameraRot() override
	{
		return m_Script.Call<CFixedVector3D>("GetStartingCameraRot");
	}

	bool HasStartingCamera() override
	{
		return m_Script.Call<bool>("HasStartingCamera");
	}
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(PlayerScripted)
