#ifndef INCLUDED_RENDERER
#define INCLUDED_RENDERER

/*
CRenderer: the one renderer of the process. It owns everything that draws the
3D world (the texture and shader managers, the terrain, overlay and particle
renderers, the shadow map, the sky and the water, the model renderers with
their render modifiers) and draws one Scene per frame in a fixed order of
passes. It is the scene's collector: submissions are routed to the part that
draws them (terrain, models by material and skeleton, overlays, particles).

Life: construct (closed), set the options and the render path, Open (the
capabilities are probed and the render path resolved), set the light
environment, then frames:
  SetClearColor, SetSceneCamera, BeginFrame, RenderScene (collects the scene
  and draws it: RenderSubmissions), RenderTextOverlays, EndFrame.
Frames must not start before Open and the light environment are set.

The render path: "default" resolves when the renderer opens to "shader" when
the card has ARB vertex and fragment programs, else "fixed"; a "shader"
request without them falls back to "fixed" with a warning. Shadows and
particles are drawn only on the shader path.

Nothing in a frame throws or stops: a failure inside one pass is logged once
for that pass and the frame goes on; GL errors are looked for at EndFrame and
logged once per process.

The script object "Renderer" (ScriptingInit) reads and sets the options at
run time. Main thread only; GL calls on the thread that owns the context.
*/

#include <memory>

#include "graphics/Camera.h"
#include "kt/Singleton.h"
#include "graphics/ShaderProgram.h"
#include "lib/res/h_mgr.h"
#include "renderer/RendererCaps.h"
#include "renderer/Scene.h"
#include "renderer/WaterSurface.h"
#include "scripting/ScriptableObject.h"

class CLightEnv;
class CParticleManager;
class CVector4D;
class ModelRenderer;
class ShadowMap;
class CRendererInternals;
class CShaderManager;
class CTerrain;
class CTextureManager;
class SkyManager;
class WaterManager;
struct SColor4ub;

// Which model renderer a submitted model goes to.
enum EModelSlot
{
	MODELSLOT_NORMAL,
	MODELSLOT_NORMAL_INSTANCING,
	MODELSLOT_PLAYER,
	MODELSLOT_PLAYER_INSTANCING,
	MODELSLOT_TRANSPARENT
};

// Player or object colour wins over alpha; models without bones go to the
// instancing slots.
EModelSlot ChooseModelSlot(bool usesObjectOrPlayerColor, bool usesAlpha, bool hasBones);

class CRenderer : public CJSObject<CRenderer, false>, public Singleton<CRenderer>, public SceneCollector
{
public:
	enum Option
	{
		OPTION_NOVBO,
		OPTION_SHADOWS,
		OPTION_FANCYWATER,
		OPTION_LODBIAS,
		OPTION_SHADOWPCF
	};

	enum RenderPath
	{
		// Resolved when the renderer opens.
		RENDERPATH_DEFAULT,
		RENDERPATH_FIXED,
		RENDERPATH_SHADER
	};

	enum ERenderMode
	{
		POLYGON_WIREFRAME,
		POLYGON_SOLID,
		POLYGON_EDGED
	};

	enum ETransparentMode
	{
		TRANSPARENT_ALL,
		TRANSPARENT_OPAQUE,
		TRANSPARENT_BLEND
	};

	struct Options
	{
		bool m_NoVBO = false;
		bool m_Shadows = false;
		bool m_FancyWater = false;
		float m_LodBias = 0.f;
		RenderPath m_RenderPath = RENDERPATH_DEFAULT;
		bool m_ShadowAlphaFix = true;
		bool m_ARBProgramShadow = true;
		bool m_ShadowPCF = false;
	};

	// Per frame, cleared by BeginFrame.
	struct Stats
	{
		u64 m_DrawCalls;
		u64 m_TerrainTris;
		u64 m_WaterTris;
		u64 m_ModelTris;
		u64 m_OverlayTris;
		u64 m_BlendSplats;
		u64 m_Particles;
	};

	// The four define sets of the model techniques.
	struct SShaderDefines
	{
		CShaderDefines empty;
		CShaderDefines basic;
		CShaderDefines colored;
		CShaderDefines transparent;
	};

	CRenderer();
	~CRenderer() override;

	// Registers the script class "Renderer".
	static void ScriptingInit();

	// Probes the capabilities, builds the model renderers and modifiers,
	// sets the GL defaults and resolves the render path. True.
	bool Open(int width, int height);
	bool IsOpen() const;
	// The shadow map texture follows at the next frame; the viewport is set apart.
	void Resize(int width, int height);
	void SetViewport(const SViewPort& viewport);

	void SetOptionBool(Option option, bool value);
	bool GetOptionBool(Option option) const;
	void SetOptionFloat(Option option, float value);

	static RenderPath GetRenderPathByName(const CStr8& name);
	static CStr8 GetRenderPathName(RenderPath path);
	void SetRenderPath(RenderPath path);
	RenderPath GetRenderPath() const { return m_Options.m_RenderPath; }

	// Builds the composite of the terrain blend masks (or finds it built): 0,
	// or a negative status with the failure logged. A progressive-load step.
	int LoadAlphaMaps();
	void UnloadAlphaMaps();

	void EnumCaps();
	// Rebuilds the shader-path modifiers from the model programs.
	void ReloadShaders();
	void MakeShadersDirty();
	bool AreShadersDirty() const;
	void SetFastPlayerColor(bool fast);

	// The define sets the options, capabilities and light environment give.
	static SShaderDefines BuildShaderDefines(const Options& options, const SRendererCaps& caps, const CLightEnv* lightEnv);

	void SetClearColor(SColor4ub color);
	void SetSceneCamera(const CCamera& viewCamera, const CCamera& cullCamera);
	void BeginFrame();
	void RenderScene(Scene& scene);
	void RenderTextOverlays();
	void EndFrame();

	// The scene being drawn; outside RenderScene a failed check and null.
	Scene* GetScene();
	bool IsRenderingScene() const { return m_CurrentScene != nullptr; }

	void SetLightEnv(const CLightEnv* lightEnv) { m_LightEnv = lightEnv; }
	// The light environment set, or the defaults before one is.
	const CLightEnv& GetLightEnv() const;

	// The running game's terrain, which a change of render path marks for
	// rebuilding; the game sets it while it exists.
	void SetGameTerrain(CTerrain* terrain) { m_GameTerrain = terrain; }
	CTerrain* GetGameTerrain() const { return m_GameTerrain; }

	CTextureManager& GetTextureManager();
	CShaderManager& GetShaderManager();
	CParticleManager& GetParticleManager();

	// Selects texture unit GL_TEXTURE0 + unit and binds the 2D texture there,
	// or disables 2D texturing there for texture 0.
	void BindTexture(int unit, GLuint texture);

	// Scene collection.
	void Submit(CPatch* patch) override;
	void Submit(SOverlayLine* overlay) override;
	void Submit(SOverlayTexturedLine* overlay) override;
	void Submit(SOverlaySprite* overlay) override;
	void Submit(CModelDecal* decal) override;
	void Submit(CParticleEmitter* emitter) override;
	void SubmitNonRecursive(CModel* model) override;

	// Test seam: the extension query EnumCaps asks (ogl_HaveExtension when
	// empty), so that tests can take extensions away.
	static void SetExtensionQuery(const ExtensionQuery& query);

	// The passes of the frame (also used by reflections and refractions); a
	// null frustum draws everything submitted.
	void RenderPatches(const CFrustum* frustum);
	void RenderModels(const CFrustum* frustum);
	void RenderTransparentModels(ETransparentMode mode, const CFrustum* frustum);
	void RenderShadowMap();
	void RenderSilhouettes();
	void RenderParticles();
	void DisplayFrustum();

	// Fancy water's pictures of the scene above and below the water, drawn
	// within the water's screen bound (normalised device coordinates of the
	// view camera) into the water manager's textures; each returns the
	// rectangle of the texture it drew. Both leave the view camera loaded.
	SScreenRect RenderReflections(const CBound& scissor);
	SScreenRect RenderRefractions(const CBound& scissor);
	// Moves the near plane of the GL projection onto the world-space plane
	// (normal and distance) as the view camera sees it.
	void SetObliqueFrustumClipping(const CVector4D& clipPlane);
	// GL projection x modelview as they stand.
	static CMatrix3D GetModelViewProjectionMatrix();

	// The model renderer in a slot (null before Open) and the shadow map.
	ModelRenderer* GetModelRenderer(EModelSlot slot) const;
	ShadowMap& GetShadowMap();

	Options m_Options;
	int m_Width;
	int m_Height;
	ERenderMode m_TerrainRenderMode;
	ERenderMode m_ModelRenderMode;
	CCamera m_ViewCamera;
	CCamera m_CullCamera;
	float m_ClearColor[4];
	Handle m_hCompositeAlphaMap;
	float m_AlphaMapCoords[14][4];
	SRendererCaps m_Caps;
	Stats m_Stats;
	bool m_FastPlayerColor;
	WaterManager* m_WaterManager;
	SkyManager* m_SkyManager;
	bool m_SortAllTransparent;
	bool m_DisplayFrustum;
	bool m_DisableCopyShadow;
	bool m_DisplayTerrainPriorities;
	float m_ShadowZBias;
	int m_ShadowMapSize;
	bool m_SkipSubmit;

private:
	void RenderSubmissions();
	// Both pictures, then clears what they left on the back buffer.
	void RenderWaterReflections(const CBound& waterScissor);
	// One picture through the camera, the near plane moved onto the water.
	SScreenRect RenderWaterPicture(const CCamera& camera, const CVector4D& clipPlane, const CBound& scissor, bool reflection);
	static Status ReloadChangedFileCB(void* param, const Path& path);
	void SetOpenGLCamera(const CCamera& camera);
	// Runs one pass; a failure is logged once for that pass and the frame
	// goes on.
	template<typename F>
	void RunPass(const char* name, F pass);

	JS::Value JSI_GetFastPlayerColor(JSContext* cx);
	void JSI_SetFastPlayerColor(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetRenderPath(JSContext* cx);
	void JSI_SetRenderPath(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetShadows(JSContext* cx);
	void JSI_SetShadows(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetShadowPCF(JSContext* cx);
	void JSI_SetShadowPCF(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetShadowAlphaFix(JSContext* cx);
	void JSI_SetShadowAlphaFix(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetDepthTextureBits(JSContext* cx);
	void JSI_SetDepthTextureBits(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetSky(JSContext* cx);
	void JSI_SetSky(JSContext* cx, JS::HandleValue value);

	CRendererInternals* m;
	Scene* m_CurrentScene;
	const CLightEnv* m_LightEnv;
	CTerrain* m_GameTerrain;
};

#define g_Renderer CRenderer::GetSingleton()

#endif
