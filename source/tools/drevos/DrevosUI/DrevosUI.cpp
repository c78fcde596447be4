// A stand-in for the editor's user interface library. In place of the editor
// window it reads a message script and sends what it says through the
// engine's message passer, from the UI thread as the real library would:
//
//   # a comment
//   ping                   the Ping query (returns once the engine answered)
//   message <Name>         a plain message of that name and no fields
//   query <Name>           a query of that name and no fields
//   do <Command> <delta>   DoCommand; TestAdd is the test counter's command
//   undo | redo | merge    UndoCommand, RedoCommand, MergeCommand
//   load <name>            LoadMap (a scenario of maps/scenarios)
//   save <name>            SaveMap
//   create <template> <x> <z> <player>
//                          the command CreateObject at that world point
//   select <player>        the first object of the player is the one moved
//   move <x> <z>           the command MoveObject of the selected object
//   objects <player> <n>   the player owns n objects
//   value <n>              GetTestValue must answer n
//   error <text>           an error shown since the last check contains text
//   no-error               no error shown since the last check
//   exit                   the Exit query; the script ends
//
// The checks first send a Ping, so that every message before them has been
// handled. The script is named by the environment variable DREVOS_SCRIPT.
// A failed check or a broken script is printed with its file and line, and
// the process then exits with status 1 when the engine has finished.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/drevos/GameInterface/Messages.h"

using namespace DrevosMessage;

#define DREVOSUI_EXPORT extern "C" __attribute__((visibility("default")))

DREVOSUI_EXPORT void* ShareableMalloc(size_t n)
{
	return malloc(n);
}

DREVOSUI_EXPORT void ShareableFree(void* p)
{
	free(p);
}

namespace DrevosMessage {
ShareableMallocFptr_t ShareableMallocFptr = ShareableMalloc;
ShareableFreeFptr_t ShareableFreeFptr = ShareableFree;
}

namespace {

MessagePasser* g_Passer = nullptr;
std::wstring g_DataDirectory;

std::mutex g_ErrorsMutex;
std::vector<std::wstring> g_Errors;

int g_Failures = 0;

void ExitWithResult()
{
	if (g_Failures)
		_exit(1);
}

// Records live in this library's heap, as the engine expects.
template<typename T, typename... Args>
T* New(Args&&... args)
{
	return new (ShareableMalloc(sizeof(T))) T(std::forward<Args>(args)...);
}

template<typename T>
void Delete(T* p)
{
	ShareableDelete(p);
}

struct mNamed : public IMessage
{
	explicit mNamed(const std::string& name) { snprintf(m_Name, sizeof(m_Name), "%s", name.c_str()); }
	const char* GetName() const override { return m_Name; }
	Type GetType() const override { return Message; }
	char m_Name[64];
};

struct qNamed : public QueryMessage
{
	explicit qNamed(const std::string& name) { snprintf(m_Name, sizeof(m_Name), "%s", name.c_str()); }
	const char* GetName() const override { return m_Name; }
	char m_Name[64];
};

template<typename Q>
void Ask(Q* query)
{
	g_Passer->Query(query, nullptr);
}

class Script
{
public:
	explicit Script(const std::string& path) : m_Path(path) {}

	void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
	{
		char text[512];
		va_list args;
		va_start(args, format);
		vsnprintf(text, sizeof(text), format, args);
		va_end(args);
		fprintf(stderr, "DrevosUI: %s:%d: %s\n", m_Path.c_str(), m_Line, text);
		g_Failures++;
	}

	// Runs every line; true when an exit was sent.
	bool Run()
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

private:
	ObjectID m_Selected = 0;

	void Ping()
	{
		qPing* ping = New<qPing>();
		Ask(ping);
		Delete(ping);
	}

	std::vector<ObjectID> PlayerObjects(int player)
	{
		qGetPlayerObjects* query = New<qGetPlayerObjects>();
		query->player = player;
		Ask(query);
		const std::vector<ObjectID> ids = query->ids.Unwrap();
		Delete(query);
		return ids;
	}

	std::vector<std::wstring> TakeErrors()
	{
		Ping();
		std::lock_guard<std::mutex> lock(g_ErrorsMutex);
		std::vector<std::wstring> errors;
		errors.swap(g_Errors);
		return errors;
	}

	// True for exit.
	bool RunLine(const std::string& word, std::istringstream& words)
	{
		std::string name;
		if (word == "ping")
			Ping();
		else if (word == "message" && words >> name)
			g_Passer->Add(New<mNamed>(name));
		else if (word == "query" && words >> name)
		{
			qNamed* query = New<qNamed>(name);
			Ask(query);
			Delete(query);
		}
		else if ((word == "load" || word == "save") && words >> name)
		{
			const std::wstring filename(name.begin(), name.end());
			if (word == "load")
			{
				mLoadMap* msg = New<mLoadMap>();
				msg->filename = filename;
				g_Passer->Add(msg);
			}
			else
			{
				mSaveMap* msg = New<mSaveMap>();
				msg->filename = filename;
				g_Passer->Add(msg);
			}
		}
		else if (word == "create" && words >> name)
		{
			float x = 0.f, z = 0.f;
			int player = 0;
			if (!(words >> x >> z >> player))
				Fail("create needs a template, x, z and a player");
			dCreateObject* data = New<dCreateObject>();
			data->id = std::wstring(name.begin(), name.end());
			data->settings.player = player;
			data->position = Position(x, 0.f, z);
			data->useTarget = false;
			data->angle = 0.f;
			g_Passer->Add(New<mDoCommand>("CreateObject", data));
		}
		else if (word == "select")
		{
			int player = 0;
			if (!(words >> player))
				Fail("select needs a player");
			const std::vector<ObjectID> ids = PlayerObjects(player);
			if (ids.empty())
				Fail("player %d owns no object", player);
			else
				m_Selected = ids[0];
		}
		else if (word == "move")
		{
			float x = 0.f, z = 0.f;
			if (!(words >> x >> z))
				Fail("move needs x and z");
			dMoveObject* data = New<dMoveObject>();
			data->id = m_Selected;
			data->position = Position(x, 0.f, z);
			g_Passer->Add(New<mDoCommand>("MoveObject", data));
		}
		else if (word == "objects")
		{
			int player = 0;
			size_t expected = 0;
			if (!(words >> player >> expected))
				Fail("objects needs a player and a count");
			const size_t count = PlayerObjects(player).size();
			if (count != expected)
				Fail("player %d owns %d objects, not %d", player, (int)count, (int)expected);
		}
		else if (word == "do" && words >> name)
		{
			int delta = 0;
			if (name == "TestAdd" && !(words >> delta))
				Fail("do TestAdd needs a number");
			dTestAdd* data = static_cast<dTestAdd*>(ShareableMalloc(sizeof(dTestAdd)));
			data->delta = delta;
			g_Passer->Add(New<mDoCommand>(name, data));
		}
		else if (word == "undo")
			g_Passer->Add(New<mUndoCommand>());
		else if (word == "redo")
			g_Passer->Add(New<mRedoCommand>());
		else if (word == "merge")
			g_Passer->Add(New<mMergeCommand>());
		else if (word == "value")
		{
			int expected = 0;
			if (!(words >> expected))
				Fail("value needs a number");
			qGetTestValue* query = New<qGetTestValue>();
			Ask(query);
			if (query->value != expected)
				Fail("the test value is %d, not %d", query->value, expected);
			Delete(query);
		}
		else if (word == "error")
		{
			std::string text;
			std::getline(words >> std::ws, text);
			const std::vector<std::wstring> errors = TakeErrors();
			const std::wstring wide(text.begin(), text.end());
			bool found = false;
			for (const std::wstring& e : errors)
				found = found || e.find(wide) != std::wstring::npos;
			if (!found)
				Fail("no error with \"%s\" was shown (%d others)", text.c_str(), (int)errors.size());
		}
		else if (word == "no-error")
		{
			const std::vector<std::wstring> errors = TakeErrors();
			if (!errors.empty())
				Fail("%d errors were shown, the first: %ls", (int)errors.size(), errors[0].c_str());
		}
		else if (word == "exit")
		{
			qExit* query = New<qExit>();
			Ask(query);
			Delete(query);
			return true;
		}
		else
			Fail("\"%s\" is no script line", word.c_str());
		return false;
	}

	std::string m_Path;
	int m_Line = 0;
};

}	// namespace

DREVOSUI_EXPORT void Drevos_SetMessagePasser(MessagePasser* passer)
{
	g_Passer = passer;
}

DREVOSUI_EXPORT void Drevos_SetDataDirectory(const wchar_t* path)
{
	g_DataDirectory = path;
}

DREVOSUI_EXPORT void Drevos_StartWindow(const wchar_t* /*type*/)
{
	atexit(ExitWithResult);
	const char* path = getenv("DREVOS_SCRIPT");
	bool exited = false;
	if (!path || !*path)
	{
		fprintf(stderr, "DrevosUI: no script (set DREVOS_SCRIPT to a message script)\n");
		g_Failures++;
	}
	else
		exited = Script(path).Run();
	// The engine's loop ends only with an Exit query.
	if (!exited)
	{
		qExit* query = New<qExit>();
		Ask(query);
		Delete(query);
	}
	fprintf(stderr, "DrevosUI: %s\n", g_Failures ? "the script failed" : "the script passed");
}

DREVOSUI_EXPORT void Drevos_GLSetCurrent(void* /*canvas*/)
{
}

DREVOSUI_EXPORT void Drevos_GLSwapBuffers(void* /*canvas*/)
{
}

DREVOSUI_EXPORT void Drevos_NotifyEndOfFrame()
{
}

DREVOSUI_EXPORT void Drevos_DisplayError(const wchar_t* text, size_t /*flags*/)
{
	fprintf(stderr, "DrevosUI: error shown: %ls\n", text);
	std::lock_guard<std::mutex> lock(g_ErrorsMutex);
	g_Errors.push_back(text);
}

DREVOSUI_EXPORT void Drevos_ReportError()
{
}

// Asks the engine for the test counter's command and query.
DREVOSUI_EXPORT void Drevos_WantsTestMessages()
{
}
