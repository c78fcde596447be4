#ifndef INCLUDED_SCENE
#define INCLUDED_SCENE

/*
The two halves of drawing meet here. A Scene knows what exists (the game view's
terrain and simulation objects, the editor's actor viewer) and, given a
frustum, hands every object it considers visible to a SceneCollector. The
renderer is the collector: it routes each submission to the part that draws
that kind of object.

The collector never owns what is submitted: every object must stay alive until
the frame's submissions have been drawn. Submissions happen on the main thread
between the renderer's BeginFrame and the end of its RenderScene.
*/

class CFrustum;
class CMatrix3D;
class CModel;
class CModelAbstract;
class CModelDecal;
class CParticleEmitter;
class CPatch;
class SceneCollector;
struct SOverlayLine;
struct SOverlaySprite;
struct SOverlayTexturedLine;

// What the renderer uses of a texture that the scene lays over the world (its
// line of sight, its territories): bound to a texture unit, with the matrix
// from world coordinates to its texture coordinates, valid once bound.
class ISceneTexture
{
public:
	virtual ~ISceneTexture() {}
	virtual void BindTexture(int unit) = 0;
	virtual const CMatrix3D& GetTextureMatrix() = 0;
};

class Scene
{
public:
	virtual ~Scene() {}

	// Submits everything of the scene that may be visible in the frustum.
	virtual void EnumerateObjects(const CFrustum& frustum, SceneCollector* collector) = 0;

	// The scene's line-of-sight texture (a CLOSTexture) and territory texture
	// (a CTerritoryTexture), which the terrain and the overlays are shaded
	// with.
	virtual ISceneTexture& GetLOSTexture() = 0;
	virtual ISceneTexture& GetTerritoryTexture() = 0;
};

class SceneCollector
{
public:
	virtual ~SceneCollector() {}

	virtual void Submit(CPatch* patch) = 0;
	virtual void Submit(SOverlayLine* overlay) = 0;
	virtual void Submit(SOverlayTexturedLine* overlay) = 0;
	virtual void Submit(SOverlaySprite* overlay) = 0;
	virtual void Submit(CModelDecal* decal) = 0;
	virtual void Submit(CParticleEmitter* emitter) = 0;

	// The model alone, without its props.
	virtual void SubmitNonRecursive(CModel* model) = 0;

	// The object and every prop below it that is not hidden (a hidden prop
	// takes its own props with it). The kind of each object is found through
	// its own conversions (ToCModel and the others), never by run-time type
	// queries; an object of no known kind is reported and skipped.
	virtual void SubmitRecursive(CModelAbstract* object);
};

// A collector that drops every submission; tools and tests that look at a
// frame's submissions derive from it and keep the kinds they want.
class CDroppingSceneCollector : public SceneCollector
{
public:
	void Submit(CPatch*) override {}
	void Submit(SOverlayLine*) override {}
	void Submit(SOverlayTexturedLine*) override {}
	void Submit(SOverlaySprite*) override {}
	void Submit(CModelDecal*) override {}
	void Submit(CParticleEmitter*) override {}
	void SubmitNonRecursive(CModel*) override {}
};

#endif
