#ifndef INCLUDED_MAPGENERATOR
#define INCLUDED_MAPGENERATOR

/*
The random map generator: a map script of "maps/random/" runs on a worker
thread in a script runtime and context of its own, with the game settings as
the global g_MapSettings and the functions of the namespace object "RMS":
  LoadLibrary(name)  loads every script file of "maps/random/<name>/" once
  ExportMap(data)    hands the map data over (progress 0: done)
  SetProgress(n)     reports progress, 1..100
  MaybeGC()          lets the runtime collect when due
  GetCivData()       the texts of the JSON files of "civs/"
Math.random draws from a rand48 generator seeded from the settings' "Seed".

Progress: -1 before the start and after a failure; 1..100 while the script
runs; 0 once the map data is there. The worker shares only the progress and
the map data (a structured clone) with the main thread, under one mutex, and
writes the clone inside the lock: progress 0 never comes without the data.
The main thread starts the worker once and polls it; destroying the generator
waits for the thread to end.
*/

#include <memory>
#include <string>

#include "lib/path.h"
#include "scriptinterface/ScriptInterface.h"

class CMapGeneratorWorker;

class CMapGenerator
{
public:
	CMapGenerator();
	~CMapGenerator();

	CMapGenerator(const CMapGenerator&) = delete;
	CMapGenerator& operator=(const CMapGenerator&) = delete;

	// Starts the worker on the script with the settings (JSON text).
	void GenerateMap(const Path& scriptFile, const std::string& settings);

	int GetProgress();

	// The exported map data; null until the progress is 0.
	std::shared_ptr<ScriptInterface::StructuredClone> GetResults();

private:
	std::unique_ptr<CMapGeneratorWorker> m_Worker;
};

#endif
