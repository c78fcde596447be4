#ifndef INCLUDED_DREVOSUI_SCRIPT
#define INCLUDED_DREVOSUI_SCRIPT

// The reader of a message script: it runs the script's lines in order, each
// a verb of Verbs.h with its words, and sends what they say through the
// engine's message passer from the UI thread, as the real library would.

#include <cstddef>
#include <cstdlib>
#include <istream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tools/drevos/DrevosUI/Canvas.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/Messages.h"

#define DREVOSUI_EXPORT extern "C" __attribute__((visibility("default")))

DREVOSUI_EXPORT void* ShareableMalloc(size_t n);
DREVOSUI_EXPORT void ShareableFree(void* p);

namespace DrevosUI {

using namespace DrevosMessage;

extern MessagePasser* g_Passer;

// The errors that the engine showed, until a check takes them.
extern std::mutex g_ErrorsMutex;
extern std::vector<std::wstring> g_Errors;

// Failed checks and broken lines; any makes the process exit with 1.
extern int g_Failures;

// Records live in this library's heap, as the engine expects. A command's
// data record is one too, since the engine takes it with the command; made
// without arguments, none of its fields is left unset.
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

inline std::wstring Widen(const std::string& text)
{
	return std::wstring(text.begin(), text.end());
}

template<typename Q>
void Ask(Q* query)
{
	g_Passer->Query(query, nullptr);
}

// A number of a script line as strtof reads it, so that "nan", "inf" and
// "1e30" reach the engine's checks: words >> Number{x}. A word that is no
// number fails the stream.
struct Number
{
	float& value;
};

inline std::istream& operator>>(std::istream& in, Number number)
{
	std::string word;
	if (!(in >> word))
		return in;
	char* end = nullptr;
	const float value = strtof(word.c_str(), &end);
	if (end == word.c_str() || *end)
		in.setstate(std::ios::failbit);
	else
		number.value = value;
	return in;
}

class Script
{
public:
	explicit Script(const std::string& path) : m_Path(path) {}

	void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

	// Runs every line; true when an exit was sent.
	bool Run();

private:
	typedef void (Script::*Verb)(std::istringstream& words);

	ObjectID m_Selected = 0;
	std::vector<ObjectID> m_Selection;	// the objects deleted together
	std::vector<ObjectID> m_Made;	// by create, in order
	std::map<std::string, std::wstring> m_States;
	std::map<std::string, std::string> m_Placed;
	std::map<std::string, Frame> m_Frames;
	std::map<std::string, sCameraPose> m_Cameras;
	std::string m_Path;
	int m_Line = 0;

	// True for exit.
	bool RunLine(const std::string& word, std::istringstream& words);

	// The verbs, each defined in the file of its group.
#define VERB(word, name) void Verb##name(std::istringstream& words);
#include "tools/drevos/DrevosUI/Verbs.h"
#undef VERB

	// Helpers of the verbs, by the file that defines them.
	// Script.cpp
	void Ping();
	void Send(IMessage* msg);
	void Command(const char* name, void* data);
	// "w X Z" or "s X Y"; false (reported) for anything else.
	bool ReadPosition(std::istringstream& words, Position& position);
	// The rest of the line, without its leading blanks.
	static std::string Rest(std::istringstream& words);
	// "from" or "to" as the camera records' type (0, 1), or a type by its
	// number (for the engine to refuse); -1 for another word.
	static int FromOrTo(const std::string& word);
	// Fails unless every wanted word is among the answer's names.
	void ExpectNames(std::istringstream& words, const std::vector<std::wstring>& names, const char* what);
	void ExpectContains(const std::string& answer, const std::string& wanted, const char* what);

	// MessageVerbs.cpp
	std::vector<std::wstring> TakeErrors();

	// ViewVerbs.cpp
	void SendResize(int width, int height);
	template<typename M>
	void FromToPosition(std::istringstream& words, const char* verb);
	// Counts the frames that CinemaRecord hands over (on the engine's thread).
	static void CountFrame(const sRecordedFrame& frame, void* data);

	// FrameVerbs.cpp
	// The pixel of the last frame, or null (reported) outside it.
	const unsigned char* Pixel(const Frame& frame, int x, int y);
	// The last of the frames is read back into g_LastFrame.
	void WaitForFrames(int frames);
	// Reads frames until done() holds for the last one, at most n; false
	// (reported) when it never does.
	bool FramesUntil(int n, const std::function<bool()>& done);
	void CheckColour(std::istringstream& words, bool wanted);
	void ComparePixel(std::istringstream& words, bool wantChange);

	// SimulationVerbs.cpp
	std::wstring StateDump();
	// Of every object of the map (no local entity): its id, owner, position
	// and rotation, as the text SimStateDebugDump gives them.
	std::string PlacedObjects();

	// MapVerbs.cpp
	std::string MapSettings();
	// JSON's layout aside: the text without its blanks.
	static std::string Squeezed(const std::string& text);
	// The query Q's one text answer holds the rest of the line.
	template<typename Q>
	void AnswerHolds(std::istringstream& words, Shareable<std::string> Q::*field, const char* what);

	// ObjectVerbs.cpp
	std::vector<ObjectID> PlayerObjects(int player);
	ObjectID Pick(int x, int y);
	// "x z" (the older form) or a position.
	bool ReadPlacement(std::istringstream& words, Position& position);

	// TerrainVerbs.cpp
	template<typename D>
	void Elevation(std::istringstream& words, const char* command);
	template<typename D>
	void Texture(std::istringstream& words, const char* command);

	// EnvironmentVerbs.cpp
	sEnvironmentSettings Environment();
	// The environment's fields that scripts name; null for another name.
	static float* EnvironmentNumber(sEnvironmentSettings& settings, const std::string& field);

	// Used by several groups.
	// A message of type M whose one text field is the line's next word.
	template<typename M>
	void SendWord(std::istringstream& words, const char* missing, Shareable<std::wstring> M::*field)
	{
		std::string word;
		if (!(words >> word))
			return Fail("%s", missing);
		M* msg = New<M>();
		msg->*field = Widen(word);
		Send(msg);
	}

	// A message of type M whose one number field is the line's next word.
	template<typename M, typename N>
	void SendNumber(std::istringstream& words, const char* missing, N M::*field)
	{
		N number = 0;
		if (!(words >> number))
			return Fail("%s", missing);
		M* msg = New<M>();
		msg->*field = number;
		Send(msg);
	}

	// The query Q's list of names holds every word of the rest of the line.
	template<typename Q>
	void AnswerNames(std::istringstream& words, Shareable<std::vector<std::wstring>> Q::*field, const char* what)
	{
		Q* query = New<Q>();
		Ask(query);
		const std::vector<std::wstring> names = (query->*field).Unwrap();
		Delete(query);
		ExpectNames(words, names, what);
	}
};

}	// namespace DrevosUI

#endif	// INCLUDED_DREVOSUI_SCRIPT
