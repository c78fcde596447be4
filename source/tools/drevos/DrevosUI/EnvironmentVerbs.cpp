// The environment and cinematics. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace DrevosUI {

sEnvironmentSettings Script::Environment()
{
	// The settings are copied out before Delete, as the query must not be read after it.
	qGetEnvironmentSettings* query = New<qGetEnvironmentSettings>();
	Ask(query);
	const sEnvironmentSettings settings = query->settings;
	Delete(query);
	return settings;
}

// The environment's fields that scripts name; null for another name.
float* Script::EnvironmentNumber(sEnvironmentSettings& settings, const std::string& field)
{
	// The pointer leads into the caller's settings, so one lookup serves both for writing a field
	// and for comparing it. It is good only as long as that object lives.
	if (field == "waterHeight")
		return &settings.waterHeight;
	if (field == "sunElevation")
		return &settings.sunElevation;
	if (field == "sunRotation")
		return &settings.sunRotation;
	return nullptr;
}

void Script::VerbEnvironment(std::istringstream& words)
{
	std::string field, value;
	if (!(words >> field >> value))
		return Fail("environment needs a field and a value");
	// The message carries the whole set of settings, so the current ones are fetched and one field
	// is changed; the others go back as they were.
	sEnvironmentSettings settings = Environment();
	if (field == "skySet")
		settings.skySet = Widen(value);
	else if (float* number = EnvironmentNumber(settings, field))
		*number = strtof(value.c_str(), nullptr);
	else
		return Fail("\"%s\" is no environment field of the scripts", field.c_str());
	// Made only once the field is known: a refused name returns above and sends nothing.
	dSetEnvironmentSettings* data = New<dSetEnvironmentSettings>(dSetEnvironmentSettings{ settings });
	Command("SetEnvironmentSettings", data);
}

void Script::VerbEnvironmentIs(std::istringstream& words)
{
	std::string field, value;
	if (!(words >> field >> value))
		return Fail("environment-is needs a field and a value");
	sEnvironmentSettings settings = Environment();
	if (field == "skySet")
	{
		const std::wstring sky = settings.skySet.Unwrap();
		if (sky != Widen(value))
			Fail("the sky set is \"%ls\", not \"%s\"", sky.c_str(), value.c_str());
	}
	else if (float* number = EnvironmentNumber(settings, field))
	{
		const float expected = strtof(value.c_str(), nullptr);
		// Floats are compared with a margin: for 20, a value of 20.0005 passes and 20.002 fails.
		if (std::fabs(*number - expected) > 1e-3f)
			Fail("%s is %g, not %g", field.c_str(), *number, expected);
	}
	else
		Fail("\"%s\" is no environment field of the scripts", field.c_str());
}

void Script::VerbSkySets(std::istringstream& words)
{
	// The member pointer says which field of the query holds the names.
	AnswerNames<qGetSkySets>(words, &qGetSkySets::skySets, "sky sets");
}

void Script::VerbCinemaPaths(std::istringstream& words)
{
	qGetCinemaPaths* query = New<qGetCinemaPaths>();
	Ask(query);
	const std::vector<sCinemaPath> paths = query->paths.Unwrap();
	Delete(query);
	std::string text, expected;
	for (const sCinemaPath& path : paths)
	{
		const std::wstring name = path.name.Unwrap();
		// Each path becomes its name and node count, such as "intro:3", joined by single spaces.
		// The comparison below is of whole texts, so the order of the paths counts too.
		text += (text.empty() ? "" : " ") + std::string(name.begin(), name.end()) + ":" + std::to_string(path.nodes.Unwrap().size());
	}
	std::string item;
	// Rebuilding the expected text word by word evens out the script's spacing. No words at all
	// means that no paths are expected.
	while (words >> item)
		expected += (expected.empty() ? "" : " ") + item;
	if (text != expected)
		Fail("the cinematic paths are \"%s\", not \"%s\"", text.c_str(), expected.c_str());
}

void Script::VerbSetCinemaPaths(std::istringstream& words)
{
	std::vector<sCinemaPath> paths;
	std::string item;
	while (words >> item)
	{
		const size_t colon = item.find(':');
		// "intro:5" asks for 5 nodes, "intro" alone for 2. Without a colon the substr below gets
		// npos as its length and takes the whole word.
		const int count = colon == std::string::npos ? 2 : atoi(item.c_str() + colon + 1);
		if (count < 0)
			return Fail("a cinematic path has no fewer than 0 nodes");
		sCinemaPath path;
		path.name = Widen(item.substr(0, colon));
		// From (20, 60, 20) towards (100, 80, 100), 3 s a node.
		std::vector<sCinemaSplineNode> nodes;
		for (int i = 0; i < count; ++i)
		{
			// Runs from 0 at the first node to 1 at the last; a lone node takes 0, which avoids
			// dividing by zero. Of 3 nodes the middle one has 0.5 and lies at (60, 70, 60). The
			// first node's time is 0.
			const float f = count > 1 ? (float)i / (float)(count - 1) : 0.f;
			nodes.push_back({ 20.f + 80.f * f, 60.f + 20.f * f, 20.f + 80.f * f, 30.f + 5.f * f, 45.f, 0.f, i ? 3.f : 0.f });
		}
		path.nodes = nodes;
		paths.push_back(path);
	}
	// All the paths go in one command, after the last word is read, so a bad count above sends
	// none of them.
	dSetCinemaPaths* data = New<dSetCinemaPaths>();
	data->paths = paths;
	Command("SetCinemaPaths", data);
}

void Script::VerbCinemaEvent(std::istringstream& words)
{
	std::string path;
	int mode = 0;
	float t = 0.f;
	if (!(words >> path >> mode >> Number{ t }))
		return Fail("cinema-event needs a path, a mode and a time");
	// The words are parsed before the message is made, so a bad line leaves none to release.
	mCinemaEvent* msg = New<mCinemaEvent>();
	msg->path = Widen(path);
	msg->mode = mode;
	msg->t = t;
	Send(msg);
}

}	// namespace DrevosUI
