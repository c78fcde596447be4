#ifndef INCLUDED_MINIPATCH
#define INCLUDED_MINIPATCH

class CTerrainTextureEntry;

// One tile of the terrain: its texture and its blend priority. The map
// readers and the editor write both fields directly; whoever changes them
// marks the terrain dirty with DIRTY_INDICES.
class CMiniPatch
{
public:
	CMiniPatch() : Tex(nullptr), Priority(0) {}

	CTerrainTextureEntry* GetTextureEntry() const { return Tex; }
	int GetPriority() const { return Priority; }

	// Not owned: entries live in the terrain texture manager, which outlives
	// every terrain that refers to them.
	CTerrainTextureEntry* Tex;
	// Higher priorities are blended over lower ones.
	int Priority;
};

#endif
