#include "simulation2/components/ICmpTemplateManager.h"

#include <map>
#include <set>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/RelaxNG.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/debug.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/path.h"
#include "lib/utf8.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// Builds templates on their parent chains and the derived forms the gameplay
// asks for by prefix ("actor|", "preview|", "corpse|", "foundation|"), checks
// each once against the entity schema, and records which template each
// entity uses. Every template is built once and kept for the life of the
// component; no file is read twice.
class CCmpTemplateManager : public ICmpTemplateManager
{
	// The longest template name the state stores.
	static const u32 MAX_TEMPLATE_NAME = 256;

	// Parent chains longer than this are taken for loops.
	static const int MAX_INHERITANCE_DEPTH = 100;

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
		m_DisableValidation = false;
		// The grammar is fetched when the first template is validated:
		// script component types may still be registered after the system
		// entity exists, and each brings its part of the schema.
		m_Validator.reset();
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

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		Init(paramNode);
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
		return node;
	}

	const CParamNode* GetTemplate(const std::string& templateName) override
	{
		if (!LoadTemplateFile(templateName, 0))
		{
			LOGERROR(L"Failed to load entity template '%hs'", templateName.c_str());
			return nullptr;
		}

		const CParamNode& tree = m_TemplateFileData[templateName];
		if (!m_DisableValidation)
		{
			std::map<std::string, bool>::iterator valid = m_TemplateSchemaValidity.find(templateName);
			if (valid == m_TemplateSchemaValidity.end())
			{
				// Reported once per name; asking again answers null silently.
				const bool ok = GetValidator().Validate(wstring_from_utf8(templateName), tree.ToXML());
				valid = m_TemplateSchemaValidity.insert(std::make_pair(templateName, ok)).first;
			}
			if (!valid->second)
				return nullptr;
		}

		const CParamNode& entity = tree.GetChild("Entity");
		if (!entity.IsOk())
		{
			LOGERROR(L"Invalid root element in entity template '%hs'", templateName.c_str());
			return nullptr;
		}
		return &entity;
	}

	const CParamNode* GetTemplateWithoutValidation(const std::string& templateName) override
	{
		if (!LoadTemplateFile(templateName, 0))
		{
			LOGERROR(L"Failed to load entity template '%hs'", templateName.c_str());
			return nullptr;
		}
		const CParamNode& entity = m_TemplateFileData[templateName].GetChild("Entity");
		return entity.IsOk() ? &entity : nullptr;
	}

	const CParamNode* LoadLatestTemplate(entity_id_t ent) override
	{
		std::map<entity_id_t, std::string>::const_iterator it = m_LatestTemplates.find(ent);
		if (it == m_LatestTemplates.end())
			return nullptr;
		const std::string name = it->second;
		return LoadTemplate(ent, name, -1);
	}

	std::string GetCurrentTemplateName(entity_id_t ent) override
	{
		std::map<entity_id_t, std::string>::const_iterator it = m_LatestTemplates.find(ent);
		if (it == m_LatestTemplates.end())
			return std::string();
		return it->second;
	}

	std::vector<entity_id_t> GetEntitiesUsingTemplate(const std::string& templateName) override
	{
		std::vector<entity_id_t> entities;
		for (const auto& entry : m_LatestTemplates)
			if (entry.second == templateName)
				entities.push_back(entry.first);
		return entities;
	}

	std::vector<std::string> FindAllTemplates(bool includeActors) override
	{
		std::vector<std::string> templates;
		// A simulation without game data (a bare tool or test) has no templates.
		if (!g_VFS)
			return templates;
		Status ret = vfs::ForEachFile(g_VFS, TEMPLATE_ROOT, AddTemplateName, (uintptr_t)&templates, L"*.xml", vfs::VFS_FOREACH_RECURSIVE);
		if (ret != INFO::OK)
			DEBUG_WARN_ERR(ret);

		if (includeActors)
		{
			ret = vfs::ForEachFile(g_VFS, ACTOR_ROOT, AddActorName, (uintptr_t)&templates, L"*.xml", vfs::VFS_FOREACH_RECURSIVE);
			if (ret != INFO::OK)
				DEBUG_WARN_ERR(ret);
		}
		return templates;
	}

	void DisableValidation() override
	{
		m_DisableValidation = true;
	}

private:
	static const wchar_t TEMPLATE_ROOT[];
	static const wchar_t ACTOR_ROOT[];

	// The part of a pathname after root, narrowed byte by byte (the mod's
	// file names are ASCII).
	static std::string RelativeName(const Path& pathname, size_t rootLength, bool keepExtension)
	{
		std::wstring name = (keepExtension ? pathname : pathname.ChangeExtension(L"")).string().substr(rootLength);
		return std::string(name.begin(), name.end());
	}

	static Status AddTemplateName(const Path& pathname, const FileInfo&, uintptr_t cbData)
	{
		std::string name = RelativeName(pathname, wcslen(TEMPLATE_ROOT), false);
		// Abstract bases are not entities of their own.
		if (name.compare(0, 9, "template_") != 0)
			reinterpret_cast<std::vector<std::string>*>(cbData)->push_back(name);
		return INFO::OK;
	}

	static Status AddActorName(const Path& pathname, const FileInfo&, uintptr_t cbData)
	{
		reinterpret_cast<std::vector<std::string>*>(cbData)->push_back("actor|" + RelativeName(pathname, wcslen(ACTOR_ROOT), true));
		return INFO::OK;
	}

	static bool StartsWith(const std::string& name, const char* prefix, std::string& rest)
	{
		const size_t len = strlen(prefix);
		if (name.compare(0, len, prefix) != 0)
			return false;
		rest = name.substr(len);
		return true;
	}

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

	RelaxNGValidator& GetValidator()
	{
		if (!m_Validator)
			m_Validator = GetSimContext().GetComponentManager().GetEntityValidator();
		return *m_Validator;
	}

	// Builds templateName (with any prefixes) into the cache.
	bool LoadTemplateFile(const std::string& templateName, int depth)
	{
		if (m_TemplateFileData.find(templateName) != m_TemplateFileData.end())
			return true;

		if (depth > MAX_INHERITANCE_DEPTH)
		{
			LOGERROR(L"Probable infinite inheritance loop in entity template '%hs'", templateName.c_str());
			return false;
		}

		std::string base;
		if (StartsWith(templateName, "actor|", base))
		{
			// Without its base an actor template is no template: recording an
			// empty one would let every name with the prefix pass as loaded.
			CParamNode node;
			if (!ConstructTemplateActor(base, node, depth))
				return false;
			m_TemplateFileData[templateName] = node;
			return true;
		}

		const char* prefixes[] = { "preview|", "corpse|", "foundation|" };
		for (int kind = 0; kind < 3; ++kind)
		{
			if (!StartsWith(templateName, prefixes[kind], base))
				continue;
			if (!LoadTemplateFile(base, depth + 1))
			{
				LOGERROR(L"Failed to load entity template '%hs'", base.c_str());
				return false;
			}
			CParamNode node;
			if (kind == 2)
				CopyFoundationSubset(node, m_TemplateFileData[base]);
			else
				CopyPreviewSubset(node, m_TemplateFileData[base], kind == 1);
			m_TemplateFileData[templateName] = node;
			return true;
		}

		if (!IsValidTemplateName(templateName))
		{
			LOGERROR(L"Invalid template name '%hs'", templateName.c_str());
			return false;
		}

		const Path path = Path(TEMPLATE_ROOT) / Path(templateName + ".xml");
		if (!VfsFileExists(path))
		{
			LOGERROR(L"Template file '%ls' does not exist", path.string().c_str());
			return false;
		}
		CZezodoziz xero;
		if (xero.Load(g_VFS, path) != KTRETURN_OK)
			return false;

		CParamNode node;
		const std::string parent = xero.GetRoot().GetAttributes().GetNamedItem(xero.GetAttributeID("parent"));
		if (!parent.empty())
		{
			// A derived parent would be built from prefixes no file can
			// name consistently; only plain templates inherit.
			if (parent.find('|') != std::string::npos)
			{
				LOGERROR(L"Invalid parent '%hs' in entity template '%hs'", parent.c_str(), templateName.c_str());
				return false;
			}
			if (!LoadTemplateFile(parent, depth + 1))
			{
				LOGERROR(L"Failed to load parent '%hs' of entity template '%hs'", parent.c_str(), templateName.c_str());
				return false;
			}
			node = m_TemplateFileData[parent];
		}

		CParamNode::LoadXML(node, xero);
		m_TemplateFileData[templateName] = node;
		return true;
	}

	bool ConstructTemplateActor(const std::string& actorName, CParamNode& out, int depth)
	{
		const std::string base = "special/actor";
		if (!LoadTemplateFile(base, depth + 1))
		{
			LOGERROR(L"Failed to load entity template '%hs'", base.c_str());
			return false;
		}
		out = m_TemplateFileData[base];

		const std::string xml = "<Entity><VisualActor><Actor>" +
			utf8_from_wstring(CParamNode::EscapeXMLString(wstring_from_utf8(actorName))) +
			"</Actor></VisualActor></Entity>";
		CParamNode::LoadXMLString(out, xml.c_str());
		return true;
	}

	static void CopyPreviewSubset(CParamNode& out, const CParamNode& in, bool corpse)
	{
		static const std::set<std::string> permitted = { "Ownership", "Position", "VisualActor", "Footprint",
			"Obstruction", "Decay", "BuildRestrictions", "Attack", "UnitMotion", "Sound" };

		CParamNode::LoadXMLString(out, "<Entity/>");
		out.CopyFilteredChildrenOfChild(in, "Entity", permitted);

		const CParamNode& entity = out.GetChild("Entity");
		// A preview or corpse must not block anything.
		if (entity.GetChild("Obstruction").IsOk())
			CParamNode::LoadXMLString(out, "<Entity><Obstruction><Active>false</Active></Obstruction></Entity>");

		if (corpse)
		{
			// Without "Inactive" the corpse sinks into the ground.
			if (entity.GetChild("Decay").IsOk())
				CParamNode::LoadXMLString(out, "<Entity><Decay><Inactive disable=''/></Decay></Entity>");
			if (entity.GetChild("VisualActor").IsOk())
				CParamNode::LoadXMLString(out, "<Entity><VisualActor><SilhouetteDisplay>false</SilhouetteDisplay></VisualActor></Entity>");
		}
		else
		{
			// A preview is seen where it stands but reveals nothing around it.
			CParamNode::LoadXMLString(out, "<Entity><Vision><Range>0</Range><RetainInFog>false</RetainInFog><AlwaysVisible>true</AlwaysVisible></Vision></Entity>");
		}
	}

	static void CopyFoundationSubset(CParamNode& out, const CParamNode& in)
	{
		static const std::set<std::string> permitted = { "Ownership", "Position", "VisualActor", "Identity",
			"BuildRestrictions", "Obstruction", "Selectable", "Footprint", "Armour", "Health", "StatusBars",
			"OverlayRenderer", "Decay", "Cost", "Sound", "Vision", "AIProxy" };

		CParamNode::LoadXMLString(out, "<Entity/>");
		out.CopyFilteredChildrenOfChild(in, "Entity", permitted);

		CParamNode::LoadXMLString(out, "<Entity><VisualActor><Foundation/></VisualActor></Entity>");
		CParamNode::LoadXMLString(out, "<Entity><Foundation/></Entity>");
		CParamNode::LoadXMLString(out, "<Entity><Health><Initial>1</Initial></Health></Entity>");

		const CParamNode& entity = out.GetChild("Entity");
		// Units walk through a site until construction starts.
		if (entity.GetChild("Obstruction").IsOk())
			CParamNode::LoadXMLString(out, "<Entity><Obstruction><DisableBlockMovement>true</DisableBlockMovement><DisableBlockPathfinding>true</DisableBlockPathfinding></Obstruction></Entity>");
		// Population space comes only with the finished building.
		if (entity.GetChild("Cost").IsOk())
			CParamNode::LoadXMLString(out, "<Entity><Cost><PopulationBonus>0</PopulationBonus></Cost></Entity>");
		if (entity.GetChild("Vision").IsOk())
			CParamNode::LoadXMLString(out, "<Entity><Vision><Range>0</Range></Vision></Entity>");
	}

	std::shared_ptr<RelaxNGValidator> m_Validator;
	bool m_DisableValidation = false;
	std::map<std::string, CParamNode> m_TemplateFileData;
	std::map<std::string, bool> m_TemplateSchemaValidity;
	std::map<entity_id_t, std::string> m_LatestTemplates;
};

const wchar_t CCmpTemplateManager::TEMPLATE_ROOT[] = L"simulation/templates/";
const wchar_t CCmpTemplateManager::ACTOR_ROOT[] = L"art/actors/";

REGISTER_COMPONENT_TYPE(TemplateManager)
