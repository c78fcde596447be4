#include "simulation2/components/ICmpVision.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"

// Template values only; nothing is saved, so a loaded game always sees with
// the template's values.
class CCmpVision : public ICmpVision
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Vision)

	static std::string GetSchema()
	{
		return "<element name='Range'><data type='nonNegativeInteger'/></element>"
			"<element name='RetainInFog'><data type='boolean'/></element>"
			"<element name='AlwaysVisible'><data type='boolean'/></element>";
	}

	CFixed m_Range;
	bool m_RetainInFog;
	bool m_AlwaysVisible;

	void Init(const CParamNode& paramNode) override
	{
		m_Range = paramNode.GetChild("Range").ToFixed();
		m_RetainInFog = paramNode.GetChild("RetainInFog").ToBool();
		m_AlwaysVisible = paramNode.GetChild("AlwaysVisible").ToBool();
	}

	void Deinit() override {}
	void Serialize(ISerializer&) override {}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	CFixed GetRange() override { return m_Range; }
	bool GetRetainInFog() override { return m_RetainInFog; }
	bool GetAlwaysVisible() override { return m_AlwaysVisible; }
};

REGISTER_COMPONENT_TYPE(Vision)
