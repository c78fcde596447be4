#include "simulation2/components/ICmpTemplateManager.h"

#include <map>
#include <set>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/path.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"

// Loads templates with their parent chains and records which template each
// entity uses. Templates are parsed once and kept for the life of the
// component.
class CCmpTemplateManager : public ICmpTemplateManager
{
	// The longest template name the state stores.
	static const u32 MAX_TEMPLATE_NAME = 256;

public:
	static void ClassInit(CComponentManager& componentManager)
	{
		// Destroyed entities leave the table.
		componentManager.SubscribeGloballyToMessageType(MT_Destroy);
	}

	DEFAULT_COMPONENT_ALLOCATOR(TemplateManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	void Init(const CParamNode&) override
	{
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		// Local entities are not part of the state.
		u32 count = 0;
		for (const auto& entry : m_LatestTemplates)
			if (!ENTITY_IS_LOCAL(entry.first))
				++count;
		serialize.NumberU32_Unbounded("num entities", count);
		for (const auto& entry : m_LatestTemplates)
		{
			if (ENTITY_IS_LOCAL(entry.first))
				continue;
			serialize.NumberU32_Unbounded("id", entry.first);
			serialize.StringASCII("template", entry.second, 0, MAX_TEMPLATE_NAME);
		}
	}

	void Deserialize(const CParamNode&, IDeserializer& deserialize) override
	{
		u32 count;
		deserialize.NumberU32_Unbounded("num entities", count);
		for (u32 i = 0; i < count; ++i)
		{
			entity_id_t ent;
			std::string templateName;
			deserialize.NumberU32_Unbounded("id", ent);
			deserialize.StringASCII("template", templateName, 0, MAX_TEMPLATE_NAME);
			m_LatestTemplates[ent] = templateName;
		}
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() == MT_Destroy)
			m_LatestTemplates.erase(static_cast<const CMessageDestroy&>(msg).entity);
	}

	const CParamNode* LoadTemplate(entity_id_t ent, const std::string& templateName, int) override
	{
		// Only a name that loaded is recorded: the table is part of the state,
		// and a name it cannot store would make every later save and hash fail.
		const CParamNode* node = GetTemplate(templateName);
		if (!node)
			return nullptr;
		m_LatestTemplates[ent] = templateName;
		return &node->GetChild("Entity");
	}

	const CParamNode* LoadLatestTemplate(entity_id_t ent) override
	{
		std::map<entity_id_t, std::string>::const_iterator it = m_LatestTemplates.find(ent);
		if (it == m_LatestTemplates.end())
			return nullptr;
		return LoadTemplate(ent, it->second, -1);
	}

	std::string GetCurrentTemplateName(entity_id_t ent) override
	{
		std::map<entity_id_t, std::string>::const_iterator it = m_LatestTemplates.find(ent);
		if (it == m_LatestTemplates.end())
			return std::string();
		return it->second;
	}

private:
	// Names come from scripts and from other players' commands: they may only
	// name files below the templates folder, and only in the form the state
	// stores them (ASCII, at most MAX_TEMPLATE_NAME bytes).
	static bool IsValidTemplateName(const std::string& name)
	{
		if (name.empty() || name.size() > MAX_TEMPLATE_NAME || name[0] == '/' || name.find('\\') != std::string::npos)
			return false;
		for (unsigned char c : name)
			if (c == 0 || c >= 128)
				return false;
		size_t start = 0;
		while (start <= name.size())
		{
			size_t end = name.find('/', start);
			if (end == std::string::npos)
				end = name.size();
			const std::string part = name.substr(start, end - start);
			if (part.empty() || part == "." || part == "..")
				return false;
			start = end + 1;
		}
		return true;
	}

	// The whole template tree (the root node holding "Entity"), or null.
	const CParamNode* GetTemplate(const std::string& templateName)
	{
		std::map<std::string, CParamNode>::const_iterator it = m_TemplateFileData.find(templateName);
		if (it != m_TemplateFileData.end())
			return &it->second;

		std::set<std::string> loading;
		CParamNode node;
		if (!LoadTemplateFile(templateName, node, loading))
		{
			LOGERROR(L"Failed to load entity template '%hs'", templateName.c_str());
			return nullptr;
		}
		return &(m_TemplateFileData[templateName] = node);
	}

	// Layers the parent chain and then the file itself onto node.
	bool LoadTemplateFile(const std::string& templateName, CParamNode& node, std::set<std::string>& loading)
	{
		if (!IsValidTemplateName(templateName))
		{
			LOGERROR(L"Invalid template name '%hs'", templateName.c_str());
			return false;
		}
		if (!loading.insert(templateName).second)
		{
			LOGERROR(L"Template '%hs' inherits from itself", templateName.c_str());
			return false;
		}

		const Path path = Path(L"simulation/templates/") / Path(templateName + ".xml");
		if (!VfsFileExists(path))
		{
			LOGERROR(L"Template file '%ls' does not exist", path.string().c_str());
			return false;
		}

		CZezodoziz xero;
		if (xero.Load(g_VFS, path) != KTRETURN_OK)
			return false;
		const XMBElement root = xero.GetRoot();
		if (root.GetNodeName() != xero.GetElementID("Entity"))
		{
			LOGERROR(L"Template file '%ls' has no Entity root element", path.string().c_str());
			return false;
		}

		// The parent comes first so that this file's layer overrides it.
		const std::string parent = root.GetAttributes().GetNamedItem(xero.GetAttributeID("parent"));
		if (!parent.empty() && !LoadTemplateFile(parent, node, loading))
			return false;

		CParamNode::LoadXML(node, xero);
		return true;
	}

	std::map<std::string, CParamNode> m_TemplateFileData;
	std::map<entity_id_t, std::string> m_LatestTemplates;
};

REGISTER_COMPONENT_TYPE(TemplateManager)
