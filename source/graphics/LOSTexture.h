#ifndef INCLUDED_LOSTEXTURE
#define INCLUDED_LOSTEXTURE

// The line-of-sight texture of the game view: the player's visibility of
// each terrain vertex, rebuilt when the game marks it dirty after a turn.
// Only its dirty state stands here so far; the texture itself comes with
// the renderer's line-of-sight drawing.

class CSimulation2;

class CLOSTexture
{
public:
	explicit CLOSTexture(CSimulation2& simulation) : m_Simulation(simulation), m_Dirty(true) {}

	// The visibility changed (a turn ran): rebuild before the next use.
	void MakeDirty() { m_Dirty = true; }
	bool IsDirty() const { return m_Dirty; }

private:
	CSimulation2& m_Simulation;
	bool m_Dirty;
};

#endif
