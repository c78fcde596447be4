#ifndef INCLUDED_TERRITORYTEXTURE
#define INCLUDED_TERRITORYTEXTURE

// The territory texture of the game view: the owner of each terrain tile in
// the players' colours. Only its link to the simulation stands here so far;
// the texture itself comes with the renderer's territory drawing.

class CSimulation2;

class CTerritoryTexture
{
public:
	explicit CTerritoryTexture(CSimulation2& simulation) : m_Simulation(simulation) {}

private:
	CSimulation2& m_Simulation;
};

#endif
