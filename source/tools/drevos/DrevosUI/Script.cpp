// The reader of message scripts and the helpers that every group of verbs
// uses; the verbs themselves are listed in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <algorithm>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace DrevosUI {

void Script::Fail(const char* format, ...)
{
	char text[512];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	fprintf(stderr, "DrevosUI: %s:%d: %s\n", m_Path.c_str(), m_Line, text);
	g_Failures++;
}

bool Script::Run()
{
	std::ifstream file(m_Path);
	if (!file)
	{
		Fail("the script cannot be read");
		return false;
	}
	std::string line;
	while (std::getline(file, line))
	{
		m_Line++;
		std::istringstream words(line);
		std::string word;
		if (!(words >> word) || word[0] == '#')
			continue;
		if (RunLine(word, words))
			return true;
	}
	Fail("the script ends without exit");
	return false;
}

bool Script::RunLine(const std::string& word, std::istringstream& words)
{
	static const std::map<std::string, Verb> verbs = {
#define VERB(word, name) { word, &Script::Verb##name },
#include "tools/drevos/DrevosUI/Verbs.h"
#undef VERB
	};
	if (word == "exit")
	{
		qExit* query = New<qExit>();
		Ask(query);
		Delete(query);
		return true;
	}
	const auto verb = verbs.find(word);
	if (verb == verbs.end())
		Fail("\"%s\" is no script line", word.c_str());
	else
		(this->*verb->second)(words);
	return false;
}

void Script::Ping()
{
	qPing* ping = New<qPing>();
	Ask(ping);
	Delete(ping);
}

void Script::Send(IMessage* msg)
{
	g_Passer->Add(msg);
}

void Script::Command(const char* name, void* data)
{
	Send(New<mDoCommand>(name, data));
}

// "w X Z" or "s X Y"; false (reported) for anything else.
bool Script::ReadPosition(std::istringstream& words, Position& position)
{
	std::string kind;
	if (!(words >> kind))
	{
		Fail("a position is missing");
		return false;
	}
	if (kind == "w")
	{
		float x = 0.f, z = 0.f;
		if (words >> Number{ x } >> Number{ z })
		{
			position = Position(x, 0.f, z);
			return true;
		}
	}
	else if (kind == "s")
	{
		int x = 0, y = 0;
		if (words >> x >> y)
		{
			position = Position::ScreenPixel(x, y);
			return true;
		}
	}
	Fail("a position is \"w X Z\" or \"s X Y\", not one starting \"%s\"", kind.c_str());
	return false;
}

// The rest of the line, without its leading blanks.
std::string Script::Rest(std::istringstream& words)
{
	std::string text;
	std::getline(words >> std::ws, text);
	return text;
}

// "from" or "to" as the camera records' type (0, 1), or a type by its number
// (for the engine to refuse); -1 for another word.
int Script::FromOrTo(const std::string& word)
{
	if (word == "from" || word == "to")
		return word == "from" ? 0 : 1;
	return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos ? atoi(word.c_str()) : -1;
}

// Fails unless every wanted word is among the answer's names.
void Script::ExpectNames(std::istringstream& words, const std::vector<std::wstring>& names, const char* what)
{
	std::string name;
	while (words >> name)
		if (std::find(names.begin(), names.end(), Widen(name)) == names.end())
			Fail("the %s (%d) do not hold \"%s\"", what, (int)names.size(), name.c_str());
}

void Script::ExpectContains(const std::string& answer, const std::string& wanted, const char* what)
{
	if (answer.find(wanted) == std::string::npos)
		Fail("%s does not hold \"%s\": %.300s", what, wanted.c_str(), answer.c_str());
}

}	// namespace DrevosUI
