/*
 * Turns an XML file into the plain element tree that the GLSL program loader consumes, and passes
 * the loader's messages to the log. Read loads the file and Convert copies it recursively from the
 * root, with element and attribute names in lower case.
 */
#include "graphics/ShaderProgramFile.h"

#include "kt/CLogger.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/res/graphics/ogl_shader.h"

namespace {

// Changes ASCII letters only, whatever the locale.
std::string Lower(std::string name)
{
	for (char& c : name)
		if (c >= 'A' && c <= 'Z')
			c = char(c - 'A' + 'a');
	return name;
}

void Convert(const CZezodoziz& file, XMBElement element, OglProgramFileElement& out)
{
	out.name = Lower(file.GetElementString(element.GetNodeName()));
	out.text = element.GetText();
	XMBAttributeList attributes = element.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		const XMBAttributeItem item = attributes.Item(i);
		out.attributes[Lower(file.GetAttributeString(item.Name))] = item.Value;
	}
	XMBElementList children = element.GetChildNodes();
	// Sized before the recursion, so the reference given to each child stays valid.
	out.children.resize(size_t(children.Count));
	for (int i = 0; i < children.Count; ++i)
		Convert(file, children.Item(i), out.children[size_t(i)]);
}

class CShaderProgramFileReader : public IOglProgramFileReader
{
public:
	// On a failed load, root is left untouched.
	bool Read(const PIVFS& vfs, const Path& pathname, OglProgramFileElement& root) override
	{
		CZezodoziz file;
		if (file.Load(vfs, pathname) != KTRETURN_OK)
			return false;
		Convert(file, file.GetRoot(), root);
		return true;
	}

	void LogError(const std::wstring& message) override
	{
		LOGERROR(L"%ls", message.c_str());
	}

	void LogWarning(const std::wstring& message) override
	{
		LOGWARNING(L"%ls", message.c_str());
	}
};

} // namespace

IOglProgramFileReader& GetShaderProgramFileReader()
{
	// Lives until the process ends, so the installed pointer stays valid.
	static CShaderProgramFileReader reader;
	return reader;
}

void InstallShaderProgramFileReader()
{
	ogl_program_set_file_reader(&GetShaderProgramFileReader());
}

void RemoveShaderProgramFileReader()
{
	ogl_program_set_file_reader(nullptr);
}
