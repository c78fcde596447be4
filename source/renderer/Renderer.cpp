/*
 * Runs a frame from the collection of the scene to the last overlay, and keeps the options,
 * shaders, terrain blend masks and script properties it depends on. Open creates the model
 * renderers and the fixed-function modifiers, BeginFrame binds the set for the current render path
 * to the active slots, RenderScene fills the queues and draws them pass by pass, and EndFrame
 * closes the frame. These calls have to come in that order. The passes share one internals object
 * and the global GL state, so a pass must put back whatever state the next one relies on.
 */
#include "renderer/Renderer.h"

#include <exception>
#include <set>
#include <string>

#include "graphics/Color.h"
#include "graphics/LightEnv.h"
#include "graphics/Material.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "graphics/ParticleManager.h"
#include "graphics/ShaderManager.h"
#include "graphics/ShaderTechnique.h"
#include "graphics/Terrain.h"
#include "graphics/TextureManager.h"
#include "kt/AbstractProfileTable.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Profile.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "maths/Frustum.h"
#include "lib/tex/tex.h"
#include "renderer/AlphaMapComposite.h"
#include "renderer/ModelRenderer.h"
#include "renderer/OverlayRenderer.h"
#include "renderer/ParticleRenderer.h"
#include "renderer/PlayerRenderer.h"
#include "renderer/RenderModifiers.h"
#include "renderer/TransparencyRenderer.h"
#include "renderer/ShadowMap.h"
#include "renderer/SkyManager.h"
#include "renderer/TerrainOverlay.h"
#include "renderer/TerrainRenderer.h"
#include "renderer/VertexBufferManager.h"
#include "renderer/WaterManager.h"
#include "scripting/EngineHooks.h"

// Picks the queue for a model. Object or player colour is tested first, so a material that uses
// both it and alpha goes to a player slot and is not sorted with the transparent models.
// Transparent models share one slot with or without bones.
EModelSlot ChooseModelSlot(bool usesObjectOrPlayerColor, bool usesAlpha, bool hasBones)
{
	if (usesObjectOrPlayerColor)
		return hasBones ? MODELSLOT_PLAYER : MODELSLOT_PLAYER_INSTANCING;
	if (usesAlpha)
		return MODELSLOT_TRANSPARENT;
	return hasBones ? MODELSLOT_NORMAL : MODELSLOT_NORMAL_INSTANCING;
}

//------------------------------------------------------------------------
// The statistics table "renderer"

namespace
{
	// Shows the frame counters as a two-column profiler table. It holds a reference to the
	// renderer's live Stats, so a cell gives the value at the moment it is asked for.
	class CRendererStatsTable : public AbstractProfileTable
	{
	public:
		explicit CRendererStatsTable(const CRenderer::Stats& stats)
			: m_Stats(stats), m_Columns{ ProfileColumn("Name", 230), ProfileColumn("Value", 100) }
		{
		}

		std::string GetName() override { return "renderer"; }
		std::string GetTitle() override { return "Renderer statistics"; }
		// A new counter needs this count, the names array, the row check and the switch in
		// GetCellText changed together.
		size_t GetNumberRows() override { return 9; }
		const std::vector<ProfileColumn>& GetColumns() override { return m_Columns; }
		AbstractProfileTable* GetChild(size_t) override { return nullptr; }

		std::string GetCellText(size_t row, size_t col) override
		{
			static const char* const names[9] = {
				"# draw calls", "# terrain tris", "# water tris", "# model tris", "# overlay tris",
				"# blend splats", "# particles", "VB bytes reserved", "VB bytes allocated"
			};
			if (row >= 9)
				return "???";
			if (col == 0)
				return names[row];
			// The last two rows come from the vertex buffer manager and not from Stats, so the
			// reset in BeginFrame does not clear them.
			unsigned long value = 0;
			switch (row)
			{
			case 0: value = m_Stats.m_DrawCalls; break;
			case 1: value = m_Stats.m_TerrainTris; break;
			case 2: value = m_Stats.m_WaterTris; break;
			case 3: value = m_Stats.m_ModelTris; break;
			case 4: value = m_Stats.m_OverlayTris; break;
			case 5: value = m_Stats.m_BlendSplats; break;
			case 6: value = m_Stats.m_Particles; break;
			case 7: value = g_VBMan.GetBytesReserved(); break;
			case 8: value = g_VBMan.GetBytesAllocated(); break;
			}
			char buf[32];
			snprintf(buf, sizeof(buf), "%lu", value);
			return buf;
		}

	private:
		const CRenderer::Stats& m_Stats;
		std::vector<ProfileColumn> m_Columns;
	};

	// Empty until SetExtensionQuery is called; EnumCaps and RenderSilhouettes then ask the driver
	// through ogl_HaveExtension instead.
	ExtensionQuery g_ExtensionQuery;
}

//------------------------------------------------------------------------
// Internals

class CRendererInternals : public IRenderSize
{
	NONCOPYABLE(CRendererInternals);
public:
	explicit CRendererInternals(const CRenderer::Stats& stats)
		: IsOpen(false), ShadersDirty(true), profileTable(stats),
		  textureManager(g_VFS, false, false), terrainRenderer(new TerrainRenderer), particleManager(&textureManager),
		  shadow(new ShadowMap)
	{
		particleManager.SetVertexArrayFactory(&ParticleVertexArray::Make);
	}

	~CRendererInternals() override
	{
		// These two are raw owning pointers. The destructor body runs before the members are
		// destroyed, so both go while the managers still exist.
		delete shadow;
		delete terrainRenderer;
	}

	// Cameras convert between pixels and the view with the window's size.
	int GetWidth() const override { return width; }
	int GetHeight() const override { return height; }

	int width = 0;
	int height = 0;

	// Until Open sets this, SetRenderPath only stores its argument and ReloadShaders asserts.
	bool IsOpen;
	// Starts true because the shader modifiers are null until ReloadShaders has run; the first
	// BeginFrame on the shader path therefore builds them.
	bool ShadersDirty;
	CRendererStatsTable profileTable;
	CShaderManager shaderManager;
	WaterManager waterManager;
	SkyManager skyManager;
	// Declared before particleManager, which is given its address: members are built in this order
	// and destroyed in reverse, so the textures outlive the particles.
	CTextureManager textureManager;
	TerrainRenderer* terrainRenderer;
	OverlayRenderer overlayRenderer;
	CParticleManager particleManager;
	ParticleRenderer particleRenderer;
	ShadowMap* shadow;

	// The passes whose failure has already been logged.
	std::set<std::string> failedPasses;

	// Holds each renderer and modifier under a lasting name, and beside these a set of active
	// slots that are further shared pointers to some of them. A change of render path thus only
	// rebinds pointers, and no object has to be made again.
	struct Models
	{
		// Active slots, rebound by BeginFrame.
		ModelRendererPtr Normal;
		ModelRendererPtr NormalInstancing;
		ModelRendererPtr Player;
		ModelRendererPtr PlayerInstancing;
		ModelRendererPtr Transp;

		// Owned renderers, made by Open.
		ModelRendererPtr pletNormalFixed;
		ModelRendererPtr pletPlayerFixed;
		ModelRendererPtr pletTranspFixed;
		ModelRendererPtr pletTranspSortAll;
		ModelRendererPtr pletNormalShader;
		ModelRendererPtr pletNormalInstancingShader;
		ModelRendererPtr pletPlayerShader;
		ModelRendererPtr pletPlayerInstancingShader;
		ModelRendererPtr pletTranspShader;

		ModelVertexRendererPtr VertexFF;
		ModelVertexRendererPtr VertexPolygonSort;
		ModelVertexRendererPtr VertexRendererShader;
		ModelVertexRendererPtr VertexInstancingShader;

		// Active modifier slots, rebound by BeginFrame.
		RenderModifierPtr ModNormal;
		RenderModifierPtr ModNormalInstancing;
		RenderModifierPtr ModPlayer;
		RenderModifierPtr ModPlayerInstancing;
		RenderModifierPtr ModSolid;
		RenderModifierPtr ModSolidInstancing;
		RenderModifierPtr ModSolidPlayer;
		RenderModifierPtr ModSolidPlayerInstancing;
		RenderModifierPtr ModTransparent;
		RenderModifierPtr ModTransparentOpaque;
		RenderModifierPtr ModTransparentBlend;

		// The fixed path's modifiers.
		RenderModifierPtr ModWireframe;
		RenderModifierPtr ModPlain;
		RenderModifierPtr ModPlayerUnlit;
		RenderModifierPtr ModSolidColor;
		RenderModifierPtr ModSolidPlayerColor;
		RenderModifierPtr ModTransparentUnlit;
		RenderModifierPtr ModTransparentOpaqueUnlit;
		RenderModifierPtr ModTransparentBlendUnlit;
		RenderModifierPtr ModTransparentDepthShadow;

		// The shader path's modifiers, made by ReloadShaders.
		RenderModifierPtr ModShaderSolidColor;
		RenderModifierPtr ModShaderSolidColorInstancing;
		RenderModifierPtr ModShaderSolidPlayerColor;
		RenderModifierPtr ModShaderSolidPlayerColorInstancing;
		RenderModifierPtr ModShaderSolidTex;
		LitRenderModifierPtr ModShaderNormal;
		LitRenderModifierPtr ModShaderNormalInstancing;
		LitRenderModifierPtr ModShaderPlayer;
		LitRenderModifierPtr ModShaderPlayerInstancing;
		LitRenderModifierPtr ModShaderTransparent;
		LitRenderModifierPtr ModShaderTransparentOpaque;
		LitRenderModifierPtr ModShaderTransparentBlend;
		RenderModifierPtr ModShaderTransparentShadow;
	} Model;

	// The four normal and player renderers, the instancing ones only when
	// they are other objects, so that nothing is drawn twice.
	template<typename F>
	void ForEachOpaqueRenderer(F f)
	{
		f(Model.Normal);
		if (Model.NormalInstancing != Model.Normal)
			f(Model.NormalInstancing);
		f(Model.Player);
		if (Model.PlayerInstancing != Model.Player)
			f(Model.PlayerInstancing);
	}

	// Draws the opaque queues, a and b for the normal models, c and d for the player ones. When
	// the two slots of a pair hold the same renderer, as on the fixed path, b and d are ignored
	// and a and c draw the boneless models too, so the modifiers of a pair must give the same
	// look.
	void CallModelRenderers(const RenderModifierPtr& a, const RenderModifierPtr& b,
		const RenderModifierPtr& c, const RenderModifierPtr& d, int flags)
	{
		Model.Normal->Render(a, flags);
		if (Model.NormalInstancing != Model.Normal)
			Model.NormalInstancing->Render(b, flags);
		Model.Player->Render(c, flags);
		if (Model.PlayerInstancing != Model.Player)
			Model.PlayerInstancing->Render(d, flags);
	}

	void FilterModels(CModelFilter& filter, int passed, int flags = 0)
	{
		ForEachOpaqueRenderer([&](const ModelRendererPtr& renderer) { renderer->Filter(filter, passed, flags); });
	}

	static void SetOpenGLCamera(const CCamera& camera)
	{
		CMatrix3D view;
		// The orientation places the camera in the world, so its inverse is what takes world
		// points into camera space.
		camera.m_Orientation.GetInverse(view);
		const CMatrix3D& proj = camera.GetProjection();

		glMatrixMode(GL_PROJECTION);
		glLoadMatrixf(&proj._data[0]);
		glMatrixMode(GL_MODELVIEW);
		glLoadMatrixf(&view._data[0]);

		const SViewPort& vp = camera.GetViewPort();
		glViewport(vp.m_X, vp.m_Y, vp.m_Width, vp.m_Height);
	}
};

//------------------------------------------------------------------------
// Construction and opening

CRenderer::CRenderer()
	: m_Width(0), m_Height(0), m_TerrainRenderMode(POLYGON_SOLID), m_ModelRenderMode(POLYGON_SOLID),
	  m_ClearColor{ 0.f, 0.f, 0.f, 0.f }, m_hCompositeAlphaMap(0), m_AlphaMapCoords(), m_Stats(),
	  m_FastPlayerColor(true), m_SortAllTransparent(false), m_DisplayFrustum(false),
	  m_DisableCopyShadow(false), m_DisplayTerrainPriorities(false), m_ShadowZBias(0.02f),
	  m_ShadowMapSize(0), m_SkipSubmit(false),
	  m_CurrentScene(nullptr), m_LightEnv(nullptr), m_GameTerrain(nullptr)
{
	// The water and sky managers handed out below live inside the internals, and the water and sky
	// script properties point there as well, so none of them may be used after the internals are
	// deleted.
	m = new CRendererInternals(m_Stats);
	m_WaterManager = &m->waterManager;
	m_SkyManager = &m->skyManager;
	SetCameraRenderSize(m);

	if (IProfileTableViewer* viewer = GetProfileTableViewer())
		viewer->AddRootTable(&m->profileTable, false);

	AddLocalProperty(L"fancyWater", &m_Options.m_FancyWater);
	AddLocalProperty(L"horizonHeight", &m->skyManager.m_HorizonHeight);
	AddLocalProperty(L"waterMurkiness", &m->waterManager.m_Murkiness);
	AddLocalProperty(L"waterReflTintStrength", &m->waterManager.m_ReflectionTintStrength);
	AddLocalProperty(L"waterRepeatPeriod", &m->waterManager.m_RepeatPeriod);
	AddLocalProperty(L"waterShininess", &m->waterManager.m_Shininess);
	AddLocalProperty(L"waterSpecularStrength", &m->waterManager.m_SpecularStrength);
	AddLocalProperty(L"waterWaviness", &m->waterManager.m_Waviness);

	RegisterFileReloadFunc(ReloadChangedFileCB, this);
	EngineHooks::SetRenderer(this);
}

CRenderer::~CRenderer()
{
	// The callback holds this renderer as a bare pointer, so it must be unregistered, with the
	// same pair of arguments, before anything is torn down.
	UnregisterFileReloadFunc(ReloadChangedFileCB, this);
	// A renderer created later may have taken over the hooks; its registration is left alone.
	if (EngineHooks::GetRenderer() == this)
		EngineHooks::SetRenderer(nullptr);
	UnloadAlphaMaps();
	// The script object's accessors point into the internals.
	ReleaseScriptObject();
	// The cameras use the internals as their source of the window size, so the link is cut before
	// these are deleted.
	SetCameraRenderSize(nullptr);
	delete m;
}

bool CRenderer::IsOpen() const
{
	return m->IsOpen;
}

void CRenderer::SetExtensionQuery(const ExtensionQuery& query)
{
	g_ExtensionQuery = query;
}

// Derives the capabilities from the extension query, the number of texture units and the no-VBO
// option, and passes the result on to the vertex buffer manager. Open calls it, so the query and
// OPTION_NOVBO have to be set before Open to count there.
void CRenderer::EnumCaps()
{
	const ExtensionQuery query = g_ExtensionQuery ? g_ExtensionQuery : ExtensionQuery(ogl_HaveExtension);
	m_Caps = ProbeRendererCaps(query, ogl_max_tex_units, m_Options.m_NoVBO);
	g_VBMan.SetUseBufferObjects(m_Caps.m_VBO);
}

bool CRenderer::Open(int width, int height)
{
	// Set before the call to SetRenderPath at the end, which would otherwise store the path
	// without resolving it. EnumCaps must also come before that call, because the choice of path
	// reads m_Caps.
	m->IsOpen = true;
	EnumCaps();

	CRendererInternals::Models& model = m->Model;
	model.VertexFF = std::make_shared<FixedFunctionModelRenderer>();
	model.VertexPolygonSort = std::make_shared<PolygonSortModelRenderer>();
	model.VertexRendererShader = std::make_shared<ShaderModelRenderer>();
	model.VertexInstancingShader = std::make_shared<InstancingModelRenderer>();

	// Normal and player models get separate batch renderers over one shared vertex renderer, so
	// that the two queues can be drawn with different modifiers. Transparent models go to sorting
	// renderers instead.
	model.pletNormalFixed = std::make_shared<BatchModelRenderer>(model.VertexFF);
	model.pletPlayerFixed = std::make_shared<BatchModelRenderer>(model.VertexFF);
	model.pletTranspFixed = std::make_shared<SortModelRenderer>(model.VertexFF);
	model.pletTranspSortAll = std::make_shared<SortModelRenderer>(model.VertexPolygonSort);
	model.pletNormalShader = std::make_shared<BatchModelRenderer>(model.VertexRendererShader);
	model.pletNormalInstancingShader = std::make_shared<BatchModelRenderer>(model.VertexInstancingShader);
	model.pletPlayerShader = std::make_shared<BatchModelRenderer>(model.VertexRendererShader);
	model.pletPlayerInstancingShader = std::make_shared<BatchModelRenderer>(model.VertexInstancingShader);
	model.pletTranspShader = std::make_shared<SortModelRenderer>(model.VertexRendererShader);

	model.ModWireframe = std::make_shared<WireframeRenderModifier>();
	model.ModPlain = std::make_shared<PlainRenderModifier>();
	// Creates ModPlayerUnlit, and falls back to the two-pass form when the card has fewer than
	// three texture units.
	SetFastPlayerColor(true);
	model.ModSolidColor = std::make_shared<SolidColorRenderModifier>();
	model.ModSolidPlayerColor = std::make_shared<SolidPlayerColorRender>();
	model.ModTransparentUnlit = std::make_shared<TransparentRenderModifier>();
	model.ModTransparentOpaqueUnlit = std::make_shared<TransparentOpaqueRenderModifier>();
	model.ModTransparentBlendUnlit = std::make_shared<TransparentBlendRenderModifier>();
	model.ModTransparentDepthShadow = std::make_shared<TransparentDepthShadowModifier>();

	// Until the first frame binds the slots of its path, they hold the fixed set.
	model.Normal = model.NormalInstancing = model.pletNormalFixed;
	model.Player = model.PlayerInstancing = model.pletPlayerFixed;
	model.Transp = model.pletTranspFixed;

	m_Width = m->width = width;
	m_Height = m->height = height;

	// Image rows are packed without gaps. Under GL's default alignment of 4, an 8-bit image 5
	// pixels wide would be read as 8 bytes a row and come out skewed.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	// Equal depth must pass: the second pass of a model, such as the blended player colour, draws
	// the same surface again at the depth the first pass wrote.
	glDepthFunc(GL_LEQUAL);
	glEnable(GL_DEPTH_TEST);
	glCullFace(GL_BACK);
	glFrontFace(GL_CCW);
	glEnable(GL_CULL_FACE);

	GLint bits;
	glGetIntegerv(GL_DEPTH_BITS, &bits);
	LOGMESSAGE(L"CRenderer::Open: depth bits %d", bits);
	glGetIntegerv(GL_STENCIL_BITS, &bits);
	LOGMESSAGE(L"CRenderer::Open: stencil bits %d", bits);
	glGetIntegerv(GL_ALPHA_BITS, &bits);
	LOGMESSAGE(L"CRenderer::Open: alpha bits %d", bits);

	SetRenderPath(m_Options.m_RenderPath);
	return true;
}

void CRenderer::Resize(int width, int height)
{
	m->shadow->RecreateTexture();
	m_Width = m->width = width;
	m_Height = m->height = height;
}

void CRenderer::SetViewport(const SViewPort& vp)
{
	glViewport(vp.m_X, vp.m_Y, vp.m_Width, vp.m_Height);
}

//------------------------------------------------------------------------
// The terrain blend masks

int CRenderer::LoadAlphaMaps()
{
	// This is not a file path but the name under which the finished composite is registered by
	// ogl_tex_wrap below, so that it can be found again instead of being built twice.
	const wchar_t* const key = L"(alpha map composite)";
	Handle existing = ogl_tex_find(key);
	if (existing > 0)
	{
		m_hCompositeAlphaMap = existing;
		return 0;
	}

	const Path folder(L"art/textures/terrain/alphamaps/standard");
	// The zeroes let freeMasks run after a failure at any index, since it skips the entries that
	// were not loaded yet.
	Handle textures[NUM_ALPHA_MAPS] = {};
	SAlphaMapImage masks[NUM_ALPHA_MAPS];
	auto freeMasks = [&] {
		for (Handle& h : textures)
			if (h > 0)
				ogl_tex_free(h);
	};
	for (size_t i = 0; i < NUM_ALPHA_MAPS; ++i)
	{
		const Path path = folder / CStr8(g_AlphaMapNames[i]).FromUTF8();
		textures[i] = ogl_tex_load(g_VFS, path);
		u8* data = nullptr;
		// The tests stop at the first failure, so size and pixels are asked for only with a valid
		// handle.
		if (textures[i] < 0 || ogl_tex_get_size(textures[i], &masks[i].width, &masks[i].height, &masks[i].bpp) < 0
			|| ogl_tex_get_data(textures[i], &data) < 0)
		{
			// A failed load carries its status in the negative handle. When the size or pixel
			// query fails the handle is valid and says nothing, so a general failure is returned.
			const Status err = textures[i] < 0 ? Status(textures[i]) : ERR::FUNCTION_FAILED;
			LOGERROR(L"Failed to load the alpha map '%ls'", path.string().c_str());
			textures[i] = 0;
			freeMasks();
			return int(err);
		}
		masks[i].data = data;
	}

	SAlphaMapComposite composite;
	std::string error;
	const bool packed = PackAlphaMaps(masks, composite, error);
	// The masks only point into the loaded textures, so these can be freed once packing is over,
	// whether it worked or not; the composite has pixels of its own.
	freeMasks();
	if (!packed)
	{
		LOGERROR(L"Failed to build the terrain blends: %hs", error.c_str());
		return int(ERR::FUNCTION_FAILED);
	}

	// The coordinates are taken over only after packing has succeeded, so a failure up to this
	// point leaves the previous ones in place.
	for (size_t i = 0; i < NUM_ALPHA_MAPS; ++i)
		for (size_t k = 0; k < 4; ++k)
			m_AlphaMapCoords[i][k] = composite.coords[i][k];

	// The pixels move from the vector to a shared array because tex_wrap takes a shared pointer.
	// The array deleter is needed as the block comes from new[].
	std::shared_ptr<u8> buffer(new u8[composite.pixels.size()], std::default_delete<u8[]>());
	std::copy(composite.pixels.begin(), composite.pixels.end(), buffer.get());
	Tex t;
	const Status wrapped = tex_wrap(composite.width, composite.height, 8, TEX_GREY, buffer, 0, &t);
	if (wrapped < 0)
		return int(wrapped);
	m_hCompositeAlphaMap = ogl_tex_wrap(&t, g_VFS, key);
	if (m_hCompositeAlphaMap < 0)
	{
		const Status err = Status(m_hCompositeAlphaMap);
		// The handle is tested elsewhere only for being nonzero, so a negative error code left
		// here would pass for a loaded texture.
		m_hCompositeAlphaMap = 0;
		return int(err);
	}
	ogl_tex_set_filter(m_hCompositeAlphaMap, GL_LINEAR);
	// Clamping keeps a filtered lookup at the border of the composite from mixing in texels of the
	// opposite side.
	ogl_tex_set_wrap(m_hCompositeAlphaMap, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
	// The grey bytes are the alpha: read as luminance they would all be opaque.
	return int(ogl_tex_upload(m_hCompositeAlphaMap, GL_ALPHA, 0, GL_ALPHA8));
}

void CRenderer::UnloadAlphaMaps()
{
	if (m_hCompositeAlphaMap)
		ogl_tex_free(m_hCompositeAlphaMap);
	// Zero marks the composite as unloaded, so that a later call, such as the one in the
	// destructor, does not free it a second time.
	m_hCompositeAlphaMap = 0;
}

// Rebuilds the whole composite when a file under the alpha map folder changes, since all masks
// share one texture. Other paths are ignored, and so is a change while no composite is loaded.
Status CRenderer::ReloadChangedFileCB(void* param, const Path& path)
{
	CRenderer* renderer = static_cast<CRenderer*>(param);
	if (path.string().find(L"art/textures/terrain/alphamaps/") == 0 && renderer->m_hCompositeAlphaMap)
	{
		renderer->UnloadAlphaMaps();
		renderer->LoadAlphaMaps();
	}
	return INFO::OK;
}

//------------------------------------------------------------------------
// Options and render paths

void CRenderer::SetOptionBool(Option option, bool value)
{
	switch (option)
	{
	case OPTION_NOVBO:
		m_Options.m_NoVBO = value;
		break;
	case OPTION_SHADOWS:
		m_Options.m_Shadows = value;
		// The shadow setting is compiled into the programs as a define, so they have to be
		// rebuilt; this happens in the next BeginFrame on the shader path.
		MakeShadersDirty();
		break;
	case OPTION_FANCYWATER:
		m_Options.m_FancyWater = value;
		break;
	case OPTION_SHADOWPCF:
		m_Options.m_ShadowPCF = value;
		break;
	default:
		debug_warn(L"CRenderer::SetOptionBool: unknown option");
		break;
	}
}

bool CRenderer::GetOptionBool(Option option) const
{
	switch (option)
	{
	case OPTION_NOVBO:
		return m_Options.m_NoVBO;
	case OPTION_SHADOWS:
		return m_Options.m_Shadows;
	case OPTION_FANCYWATER:
		return m_Options.m_FancyWater;
	case OPTION_SHADOWPCF:
		return m_Options.m_ShadowPCF;
	default:
		debug_warn(L"CRenderer::GetOptionBool: unknown option");
		return false;
	}
}

void CRenderer::SetOptionFloat(Option option, float value)
{
	// SetTextureLodBias reads the option whenever a texture unit is set up, so a new bias needs no
	// reload of textures or shaders.
	if (option == OPTION_LODBIAS)
		m_Options.m_LodBias = value;
	else
		debug_warn(L"CRenderer::SetOptionFloat: unknown option");
}

// The name must match exactly. An unknown one is logged and gives the default path, so a mistyped
// setting still yields a usable value.
CRenderer::RenderPath CRenderer::GetRenderPathByName(const CStr8& name)
{
	if (name == "fixed")
		return RENDERPATH_FIXED;
	if (name == "shader")
		return RENDERPATH_SHADER;
	if (name == "default")
		return RENDERPATH_DEFAULT;
	LOGWARNING(L"Unknown render path name '%hs', assuming 'default'", name.c_str());
	return RENDERPATH_DEFAULT;
}

// Gives the names that GetRenderPathByName accepts, so a value read by a script can be written
// back. Only "(invalid)" has no way back: it would be taken as an unknown name.
CStr8 CRenderer::GetRenderPathName(RenderPath path)
{
	switch (path)
	{
	case RENDERPATH_DEFAULT:
		return "default";
	case RENDERPATH_FIXED:
		return "fixed";
	case RENDERPATH_SHADER:
		return "shader";
	default:
		return "(invalid)";
	}
}

// Turns the requested path into one the card can run. Once the renderer is open the stored option
// is either fixed or shader, which lets the rest of the code compare it directly without handling
// the default.
void CRenderer::SetRenderPath(RenderPath path)
{
	if (!m->IsOpen)
	{
		// The capabilities are not known yet.
		m_Options.m_RenderPath = path;
		return;
	}

	if (path == RENDERPATH_DEFAULT)
		path = m_Caps.m_ARBProgram ? RENDERPATH_SHADER : RENDERPATH_FIXED;

	// The default is already resolved here, so the warning appears only when the shader path was
	// asked for by name.
	if (path == RENDERPATH_SHADER && !m_Caps.m_ARBProgram)
	{
		LOGWARNING(L"Falling back to fixed function\n");
		path = RENDERPATH_FIXED;
	}

	m_Options.m_RenderPath = path;

	// The dirty flag makes the terrain patches rebuild their render data, vertex colours included,
	// instead of keeping what was made for the former path.
	if (m_GameTerrain)
		m_GameTerrain->MakeDirty(DIRTY_LIGHTING);
}

// Only sets a flag, so several option changes between two frames cost a single reload.
void CRenderer::MakeShadersDirty()
{
	m->ShadersDirty = true;
}

bool CRenderer::AreShadersDirty() const
{
	return m->ShadersDirty;
}

// Derives the define sets from its arguments alone. Basic carries shadows and the lighting model,
// while the coloured and transparent sets each add one define to it. With shadows and PCF on but
// no ARB shadow programs, basic gets USE_SHADOW and neither USE_FP_SHADOW nor USE_SHADOW_PCF.
CRenderer::SShaderDefines CRenderer::BuildShaderDefines(const Options& options, const SRendererCaps& caps, const CLightEnv* lightEnv)
{
	SShaderDefines defines;
	if (options.m_Shadows)
	{
		defines.basic["USE_SHADOW"] = "1";
		if (caps.m_ARBProgramShadow && options.m_ARBProgramShadow)
		{
			defines.basic["USE_FP_SHADOW"] = "1";
			if (options.m_ShadowPCF)
				defines.basic["USE_SHADOW_PCF"] = "1";
		}
	}
	// The name of the lighting model becomes the end of the define, so the shader sources must
	// test for exactly that name. Without a light no such define is set.
	if (lightEnv)
		defines.basic["LIGHTING_MODEL_" + lightEnv->GetLightingModel()] = "1";

	// The copies are taken once basic is complete; a define added to basic after this point would
	// be absent from the other two sets.
	defines.colored = defines.basic;
	defines.colored["USE_OBJECTCOLOR"] = "1";
	defines.transparent = defines.basic;
	defines.transparent["USE_TRANSPARENT"] = "1";
	return defines;
}

// Makes all shader modifiers anew from the current options. The active slots keep the former ones
// until the next BeginFrame, which rebinds them and gives the lit modifiers their shadow map and
// light.
void CRenderer::ReloadShaders()
{
	ENSURE(m->IsOpen);

	const SShaderDefines defines = BuildShaderDefines(m_Options, m_Caps, m_LightEnv);
	CShaderManager& shaders = m->shaderManager;
	CRendererInternals::Models& model = m->Model;

	// Covers the plain case of one program in one pass; passes with their own alpha, blend or
	// depth state are put together by hand further down.
	auto technique = [&](const char* name, const CShaderDefines& set) {
		return CShaderTechnique(CShaderPass(shaders.LoadProgram(name, set)));
	};
	auto modifier = [&](const char* name, const CShaderDefines& set) {
		return std::make_shared<ShaderRenderModifier>(technique(name, set));
	};

	// Models are drawn flat in the current colour: the general "solid"
	// program reads a colour array, which no model vertex renderer has.
	model.ModShaderSolidColor = modifier("model_solid", defines.empty);
	model.ModShaderSolidColorInstancing = modifier("solid_instancing", defines.empty);
	model.ModShaderSolidPlayerColor = modifier("solid_player", defines.empty);
	model.ModShaderSolidPlayerColorInstancing = modifier("solid_player_instancing", defines.empty);
	model.ModShaderSolidTex = modifier("solid_tex", defines.empty);

	model.ModShaderNormal = modifier("model_common", defines.basic);
	model.ModShaderNormalInstancing = modifier("model_common_instancing", defines.basic);
	// The program is the one of the normal models; the USE_OBJECTCOLOR define in the coloured set
	// is what makes it a different variant.
	model.ModShaderPlayer = modifier("model_common", defines.colored);
	model.ModShaderPlayerInstancing = modifier("model_common_instancing", defines.colored);

	const std::shared_ptr<CShaderProgram> transparent = shaders.LoadProgram("model_common", defines.transparent);

	// The opaque part is drawn first, alpha-tested, and the blended fringe
	// after it without writing depth, so that it never hides what lies behind.
	CShaderPass opaque(transparent);
	// The limit is 15/16: a texel of alpha 0.95 is drawn here and writes depth, while one of 0.9
	// is left to the blend pass.
	opaque.AlphaFunc(GL_GREATER, 0.9375f);
	opaque.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	CShaderPass blend(transparent);
	blend.AlphaFunc(GL_GREATER, 0.0f);
	// Strictly less, unlike the usual test: texels the opaque pass has drawn lie at equal depth
	// and fail, so they are not blended over themselves.
	blend.DepthFunc(GL_LESS);
	blend.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	blend.DepthMask(GL_FALSE);

	// The technique with both passes serves views without water. The two single-pass ones let the
	// water be drawn between the opaque part and the fringe.
	CShaderTechnique both(opaque);
	both.AddPass(blend);
	model.ModShaderTransparent = std::make_shared<ShaderRenderModifier>(both);
	model.ModShaderTransparentOpaque = std::make_shared<ShaderRenderModifier>(CShaderTechnique(opaque));
	model.ModShaderTransparentBlend = std::make_shared<ShaderRenderModifier>(CShaderTechnique(blend));

	CShaderPass shadowCaster(shaders.LoadProgram("solid_tex", defines.basic));
	// The test cuts the holes out of the shadow: a texel of alpha 0.3 leaves nothing in the map,
	// one of 0.5 casts a full shadow.
	shadowCaster.AlphaFunc(GL_GREATER, 0.4f);
	model.ModShaderTransparentShadow = std::make_shared<ShaderRenderModifier>(CShaderTechnique(shadowCaster));

	// Cleared last, so that an exception during the reload leaves the flag set and the next frame
	// tries again.
	m->ShadersDirty = false;
}

// Stores the form really in use and not the one asked for, so the script property can read false
// right after true was set. The availability check must come before the fast modifier is made, as
// its constructor asserts three texture units. The player slots of the fixed path take the new
// modifier at the next BeginFrame.
void CRenderer::SetFastPlayerColor(bool fast)
{
	m_FastPlayerColor = fast;
	if (m_FastPlayerColor && !FastPlayerColorRender::IsAvailable())
	{
		LOGWARNING(L"Falling back to slower player color rendering.");
		m_FastPlayerColor = false;
	}

	if (m_FastPlayerColor)
		m->Model.ModPlayerUnlit = std::make_shared<FastPlayerColorRender>();
	else
		m->Model.ModPlayerUnlit = std::make_shared<SlowPlayerColorRender>();
}

//------------------------------------------------------------------------
// The frame

void CRenderer::SetClearColor(SColor4ub color)
{
	// Bytes become GL's range of 0 to 1; 51, for example, gives 0.2.
	m_ClearColor[0] = color.R / 255.f;
	m_ClearColor[1] = color.G / 255.f;
	m_ClearColor[2] = color.B / 255.f;
	m_ClearColor[3] = color.A / 255.f;
}

// The view camera decides how the scene is drawn, the cull camera what is collected. They may
// differ, which lets DisplayFrustum show the culling volume from outside.
void CRenderer::SetSceneCamera(const CCamera& viewCamera, const CCamera& cullCamera)
{
	m_ViewCamera = viewCamera;
	m_CullCamera = cullCamera;

	// Has to happen before the scene is collected, since SubmitNonRecursive adds the bounds of
	// each shadow caster to the shadow map.
	if (m_Caps.m_Shadows && m_Options.m_Shadows && m_Options.m_RenderPath == RENDERPATH_SHADER && m_LightEnv)
		m->shadow->SetupFrame(m_CullCamera, m_LightEnv->GetSunDir());
}

// Must run before anything is submitted. A model is queued in the renderer its slot holds at that
// moment, and the passes draw the renderers the slots hold later, so rebinding in between would
// leave queued models undrawn.
void CRenderer::BeginFrame()
{
	PROFILE("begin frame");

	// The counters are assigned in place, so the reference held by the statistics table stays
	// valid.
	m_Stats = Stats();
	CRendererInternals::Models& model = m->Model;

	if (m_Options.m_RenderPath == RENDERPATH_SHADER)
	{
		if (m->ShadersDirty)
			ReloadShaders();

		const LitRenderModifierPtr lit[] = {
			model.ModShaderNormal, model.ModShaderNormalInstancing, model.ModShaderPlayer,
			model.ModShaderPlayerInstancing, model.ModShaderTransparent, model.ModShaderTransparentOpaque,
			model.ModShaderTransparentBlend
		};
		// Done every frame because a reload makes modifiers without a shadow map or light, and the
		// light environment may have been replaced since the last frame.
		for (const LitRenderModifierPtr& modifier : lit)
		{
			modifier->SetShadowMap(m->shadow);
			modifier->SetLightEnv(m_LightEnv);
		}

		model.ModNormal = model.ModShaderNormal;
		model.ModNormalInstancing = model.ModShaderNormalInstancing;
		model.ModPlayer = model.ModShaderPlayer;
		model.ModPlayerInstancing = model.ModShaderPlayerInstancing;
		model.ModSolid = model.ModShaderSolidColor;
		model.ModSolidInstancing = model.ModShaderSolidColorInstancing;
		model.ModSolidPlayer = model.ModShaderSolidPlayerColor;
		model.ModSolidPlayerInstancing = model.ModShaderSolidPlayerColorInstancing;
		model.ModTransparent = model.ModShaderTransparent;
		model.ModTransparentOpaque = model.ModShaderTransparentOpaque;
		model.ModTransparentBlend = model.ModShaderTransparentBlend;

		model.Normal = model.pletNormalShader;
		model.NormalInstancing = model.pletNormalInstancingShader;
		model.Player = model.pletPlayerShader;
		model.PlayerInstancing = model.pletPlayerInstancingShader;
		model.Transp = model.pletTranspShader;
	}
	else
	{
		// Here one object serves both slots of a pair. ForEachOpaqueRenderer and
		// CallModelRenderers compare the renderer pointers to notice this and visit each renderer
		// once.
		model.ModNormal = model.ModNormalInstancing = model.ModPlain;
		model.ModPlayer = model.ModPlayerInstancing = model.ModPlayerUnlit;
		model.ModTransparent = model.ModTransparentUnlit;
		model.ModTransparentOpaque = model.ModTransparentOpaqueUnlit;
		model.ModTransparentBlend = model.ModTransparentBlendUnlit;
		model.ModSolid = model.ModSolidInstancing = model.ModSolidColor;
		model.ModSolidPlayer = model.ModSolidPlayerInstancing = model.ModSolidPlayerColor;

		model.Normal = model.NormalInstancing = model.pletNormalFixed;
		model.Player = model.PlayerInstancing = model.pletPlayerFixed;
		// The sortAllTransparent setting counts on this path only; it swaps in the renderer built
		// over the polygon-sorting vertex renderer.
		model.Transp = m_SortAllTransparent ? model.pletTranspSortAll : model.pletTranspFixed;
	}
}

void CRenderer::SetOpenGLCamera(const CCamera& camera)
{
	CRendererInternals::SetOpenGLCamera(camera);
}

// Runs one pass and turns an exception into a log entry, so that the passes after it still draw.
// Each pass name is logged once in the renderer's life, since a broken pass would otherwise report
// in every frame. A later failure under the same name stays silent even if its cause differs.
template<typename F>
void CRenderer::RunPass(const char* name, F pass)
{
	try
	{
		pass();
	}
	catch (const std::exception& e)
	{
		if (m->failedPasses.insert(name).second)
			LOGERROR(L"CRenderer: the pass '%hs' failed: %hs", name, e.what());
	}
	catch (...)
	{
		if (m->failedPasses.insert(name).second)
			LOGERROR(L"CRenderer: the pass '%hs' failed", name);
	}
}

void CRenderer::RenderScene(Scene& scene)
{
	// Valid only until the end of this method: GetScene asserts it, and BindSceneLOS takes the
	// line-of-sight texture from it. RunPass catches what a pass throws, so the collection passes
	// cannot skip the reset below.
	m_CurrentScene = &scene;

	CFrustum frustum = m_CullCamera.GetFrustum();
	// The scene answers by calling the Submit methods for what it finds in the frustum, which
	// fills the queues that RenderSubmissions draws.
	RunPass("collect scene", [&] { scene.EnumerateObjects(frustum, this); });
	// Emitters that outlived their models still show their last particles.
	RunPass("submit unattached particles", [&] { m->particleManager.RenderSubmit(*this, frustum); });

	RenderSubmissions();

	m_CurrentScene = nullptr;
}

// Prepares all queues first, because the shadow map and the main view draw the same prepared data.
// The shadow map comes next, then the clear, the opaque scene, water and transparent models, and
// last what is laid over them.
void CRenderer::RenderSubmissions()
{
	PROFILE("render submissions");

	SetOpenGLCamera(m_ViewCamera);

	RunPass("prepare models", [&] {
		PROFILE("prepare models");
		m->ForEachOpaqueRenderer([](const ModelRendererPtr& renderer) { renderer->PrepareModels(); });
		m->Model.Transp->PrepareModels();
	});
	RunPass("prepare terrain", [&] {
		PROFILE("prepare terrain");
		m->terrainRenderer->PrepareForRendering();
	});
	RunPass("prepare overlays", [&] { m->overlayRenderer.PrepareForRendering(); });
	RunPass("prepare particles", [&] {
		PROFILE("prepare particles");
		m->particleRenderer.PrepareForRendering();
	});

	// The map has to be complete before the terrain and model passes sample it.
	if (m_Caps.m_Shadows && m_Options.m_Shadows && m_Options.m_RenderPath == RENDERPATH_SHADER)
		RunPass("render shadow map", [&] { RenderShadowMap(); });

	{
		PROFILE("clear buffers");
		glClearColor(m_ClearColor[0], m_ClearColor[1], m_ClearColor[2], m_ClearColor[3]);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
	}

	// The box stays empty when water is switched off or when the scissor pass throws, and both
	// then count as no water on screen.
	CBound waterScissor;
	waterScissor.SetEmpty();
	if (m->waterManager.m_RenderWater)
	{
		RunPass("scissor water", [&] {
			waterScissor = m->terrainRenderer->ScissorWater(m_ViewCamera.GetViewProjection());
		});
	}
	// The box must have a real extent along all three axes; one that is flat in any of them counts
	// as off screen.
	const bool waterOnScreen = waterScissor[0].X < waterScissor[1].X && waterScissor[0].Y < waterScissor[1].Y
		&& waterScissor[0].Z < waterScissor[1].Z;
	if (waterOnScreen && m->waterManager.WillRenderFancyWater())
		RunPass("render reflections", [&] { RenderWaterReflections(waterScissor); });

	RunPass("render patches", [&] { RenderPatches(nullptr); });
	RunPass("terrain overlays", [&] { TerrainOverlay::RenderOverlays(); });
	RunPass("render overlays (before water)", [&] { m->overlayRenderer.RenderOverlaysBeforeWater(); });
	RunPass("render models", [&] { RenderModels(nullptr); });

	// Water goes between the two halves of the transparent models. Their opaque texels write depth
	// first and so hide the water behind them, and the soft fringe then blends with water that is
	// already in the picture.
	if (m->waterManager.m_RenderWater && m_GameTerrain && waterOnScreen)
	{
		RunPass("render transparent models", [&] { RenderTransparentModels(TRANSPARENT_OPAQUE, nullptr); });
		RunPass("render water", [&] { m->terrainRenderer->RenderWater(); });
		RunPass("render transparent models", [&] { RenderTransparentModels(TRANSPARENT_BLEND, nullptr); });
	}
	else
		RunPass("render transparent models", [&] { RenderTransparentModels(TRANSPARENT_ALL, nullptr); });

	RunPass("render overlays (after water)", [&] { m->overlayRenderer.RenderOverlaysAfterWater(); });
	RunPass("render particles", [&] { RenderParticles(); });
	// This pass clears the depth buffer and refills it with terrain and occluders alone, so
	// whatever needs the depth of the full scene has to be drawn before it.
	RunPass("render silhouettes", [&] { RenderSilhouettes(); });

	// The modifiers leave their combiners on the texture unit, so the default mode is put back for
	// the simple drawing that follows.
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

	if (m_DisplayFrustum)
	{
		RunPass("display frustum", [&] {
			DisplayFrustum();
			m->shadow->RenderDebugDisplay();
		});
	}

	RunPass("render overlays (fg)", [&] { m->overlayRenderer.RenderForegroundOverlays(m_ViewCamera); });
}

void CRenderer::RenderTextOverlays()
{
	PROFILE("render text overlays");
	if (m_DisplayTerrainPriorities)
		m->terrainRenderer->RenderPriorities();
}

void CRenderer::EndFrame()
{
	PROFILE("end frame");

	m->terrainRenderer->EndFrame();
	m->overlayRenderer.EndFrame();
	m->particleRenderer.EndFrame();

	// The slots are null until Open has run, whereas the terrain, overlay and particle renderers
	// exist from construction on.
	if (m->Model.Normal)
	{
		m->ForEachOpaqueRenderer([](const ModelRendererPtr& renderer) { renderer->EndFrame(); });
		m->Model.Transp->EndFrame();
	}

	ogl_tex_bind(0, 0);

	if (glGetError() != GL_NO_ERROR)
	{
		// Being static, the flag allows one message per run of the program; an error that recurs
		// in each frame would flood the log.
		static bool once = false;
		if (!once)
		{
			LOGERROR(L"CRenderer::EndFrame: GL errors occurred");
			once = true;
		}
		// The rest of the queue goes too, so that the next frame starts clean.
		while (glGetError() != GL_NO_ERROR)
			;
	}
}

const CLightEnv& CRenderer::GetLightEnv() const
{
	// Callers get a usable reference even when no light is set; they all share this one default
	// object.
	static const CLightEnv defaults;
	return m_LightEnv ? *m_LightEnv : defaults;
}

Scene* CRenderer::GetScene()
{
	ENSURE(m_CurrentScene);
	return m_CurrentScene;
}

CTextureManager& CRenderer::GetTextureManager()
{
	return m->textureManager;
}

CShaderManager& CRenderer::GetShaderManager()
{
	return m->shaderManager;
}

CParticleManager& CRenderer::GetParticleManager()
{
	return m->particleManager;
}

// Leaves the unit active, so later calls that act on the active unit apply to this one. Texture 0
// also turns texturing off there, which lets the plain vertex colour through.
void CRenderer::BindTexture(int unit, GLuint texture)
{
	pglActiveTextureARB(GL_TEXTURE0 + unit);
	glBindTexture(GL_TEXTURE_2D, texture);
	if (texture)
		glEnable(GL_TEXTURE_2D);
	else
		glDisable(GL_TEXTURE_2D);
}

//------------------------------------------------------------------------
// Scene collection

void CRenderer::Submit(CPatch* patch)
{
	m->terrainRenderer->Submit(patch);
}

void CRenderer::Submit(SOverlayLine* overlay)
{
	m->overlayRenderer.Submit(overlay);
}

void CRenderer::Submit(SOverlayTexturedLine* overlay)
{
	m->overlayRenderer.Submit(overlay);
}

void CRenderer::Submit(SOverlaySprite* overlay)
{
	m->overlayRenderer.Submit(overlay);
}

void CRenderer::Submit(CModelDecal* decal)
{
	m->terrainRenderer->Submit(decal);
}

void CRenderer::Submit(CParticleEmitter* emitter)
{
	m->particleRenderer.Submit(emitter);
}

// Queues this one model and nothing attached to it. The renderer must have been opened, as the
// slots are null before.
void CRenderer::SubmitNonRecursive(CModel* model)
{
	// Only the bounds are gathered here. Which models are drawn into the map is decided again by
	// the same flag in RenderShadowMap.
	if (model->GetFlags() & MODEL_CASTS_SHADOWS)
		m->shadow->AddShadowedBound(model->GetWorldBounds());

	model->ValidatePosition();

	const CMaterial& material = model->GetMaterial();
	// A model without a definition counts as boneless, which sends an opaque one to an instancing
	// slot.
	const bool hasBones = model->GetModelDef() && model->GetModelDef()->GetNumBones() != 0;
	const EModelSlot slot = ChooseModelSlot(material.UsesTextureColor() || material.UsesPlayerColor(), material.UsesAlpha(), hasBones);
	GetModelRenderer(slot)->Submit(model);
}

ModelRenderer* CRenderer::GetModelRenderer(EModelSlot slot) const
{
	const CRendererInternals::Models& models = m->Model;
	// Indexed by the slot, so the order must follow EModelSlot. The returned pointer is not owned,
	// and after a change of path the same slot may hold another renderer.
	const ModelRendererPtr* renderers[] = {
		&models.Normal, &models.NormalInstancing, &models.Player, &models.PlayerInstancing, &models.Transp
	};
	return renderers[slot]->get();
}

ShadowMap& CRenderer::GetShadowMap()
{
	return *m->shadow;
}

//------------------------------------------------------------------------
// Passes

void CRenderer::RenderPatches(const CFrustum* frustum)
{
	PROFILE("render patches");

	bool filtered = false;
	if (frustum)
	{
		// With a frustum the patches are culled first, and a false result ends the pass before any
		// state is changed. Without one, all submitted patches are drawn.
		if (!m->terrainRenderer->CullPatches(frustum))
			return;
		filtered = true;
	}

	if (m_TerrainRenderMode == POLYGON_WIREFRAME)
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

	if (m_Options.m_RenderPath == RENDERPATH_SHADER)
	{
		ShadowMap* shadow = (m_Caps.m_Shadows && m_Options.m_Shadows) ? m->shadow : nullptr;
		m->terrainRenderer->RenderTerrainShader(shadow, filtered);
	}
	else
		m->terrainRenderer->RenderTerrain(filtered);

	if (m_TerrainRenderMode == POLYGON_WIREFRAME)
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	else if (m_TerrainRenderMode == POLYGON_EDGED)
	{
		// Edged mode lays two grids over the filled terrain: the patches as light blue lines of
		// width 2, then their outlines in blue at width 4. The width and fill mode go back at the
		// end, since the next passes count on them.
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
		glDisable(GL_TEXTURE_2D);
		glColor3f(0.5f, 0.5f, 1.0f);
		glLineWidth(2.0f);
		m->terrainRenderer->RenderPatches(filtered);
		glColor3f(0.f, 0.f, 1.f);
		glLineWidth(4.0f);
		m->terrainRenderer->RenderOutlines(filtered);
		glLineWidth(1.0f);
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	}
}

void CRenderer::RenderModels(const CFrustum* frustum)
{
	PROFILE("render models");
	CRendererInternals::Models& model = m->Model;

	int flags = 0;
	if (frustum)
	{
		// The culler marks the models it lets through, and the same flag then limits Render to
		// these. With flags at 0 the whole queue is drawn, as in the main view.
		flags = MODEL_PASSED_FILTER;
		CModelCuller culler(*frustum);
		m->FilterModels(culler, MODEL_PASSED_FILTER);
	}

	if (m_ModelRenderMode == POLYGON_WIREFRAME)
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

	m->CallModelRenderers(model.ModNormal, model.ModNormalInstancing, model.ModPlayer, model.ModPlayerInstancing, flags);

	if (m_ModelRenderMode == POLYGON_WIREFRAME)
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	else if (m_ModelRenderMode == POLYGON_EDGED)
	{
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
		glDisable(GL_TEXTURE_2D);
		glColor3f(1.0f, 1.0f, 0.0f);
		// The edges need no player colour, so the flat modifiers serve the player queues as well
		// and draw in the yellow set above.
		m->CallModelRenderers(model.ModSolid, model.ModSolidInstancing, model.ModSolid, model.ModSolidInstancing, flags);
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	}
}

void CRenderer::RenderTransparentModels(ETransparentMode mode, const CFrustum* frustum)
{
	PROFILE("render transparent models");
	CRendererInternals::Models& model = m->Model;

	int flags = 0;
	if (frustum)
	{
		flags = MODEL_PASSED_FILTER;
		CModelCuller culler(*frustum);
		model.Transp->Filter(culler, MODEL_PASSED_FILTER, 0);
	}

	if (m_ModelRenderMode == POLYGON_WIREFRAME)
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

	// Culled views (reflections) see the models from below, so both faces count.
	if (flags)
		glDisable(GL_CULL_FACE);

	// The first two modes are the halves drawn before and after the water; the remaining one draws
	// both in a single call.
	if (mode == TRANSPARENT_OPAQUE)
		model.Transp->Render(model.ModTransparentOpaque, flags);
	else if (mode == TRANSPARENT_BLEND)
		model.Transp->Render(model.ModTransparentBlend, flags);
	else
		model.Transp->Render(model.ModTransparent, flags);

	if (flags)
		glEnable(GL_CULL_FACE);

	if (m_ModelRenderMode == POLYGON_WIREFRAME)
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	else if (m_ModelRenderMode == POLYGON_EDGED)
	{
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
		glDisable(GL_TEXTURE_2D);
		glColor3f(1.0f, 0.0f, 0.0f);
		// Transparent models have one renderer whether or not they have bones, so the
		// non-instancing flat modifier is the matching one.
		model.Transp->Render(model.ModSolid, flags);
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	}
}

void CRenderer::RenderShadowMap()
{
	PROFILE("render shadow map");
	CRendererInternals::Models& model = m->Model;

	m->shadow->BeginRender();

	// The casters are drawn in a flat grey taken from the terrain's shadow transparency, which is
	// black when no light is set.
	const float shadowTransp = m_LightEnv ? m_LightEnv->GetTerrainShadowTransparency() : 0.f;
	glColor3f(shadowTransp, shadowTransp, shadowTransp);

	const RenderModifierPtr transparentCasters = m_Options.m_RenderPath == RENDERPATH_SHADER
		? model.ModShaderTransparentShadow : model.ModTransparentDepthShadow;

	{
		PROFILE("render patches");
		m->terrainRenderer->RenderPatches(false);
	}
	{
		PROFILE("render models");
		m->CallModelRenderers(model.ModSolid, model.ModSolidInstancing, model.ModSolid, model.ModSolidInstancing, MODEL_CASTS_SHADOWS);
	}
	{
		PROFILE("render transparent models");
		// With culling off, a single-sided surface such as a cut-out card casts its shadow
		// whichever side faces the light.
		glDisable(GL_CULL_FACE);
		model.Transp->Render(transparentCasters, MODEL_CASTS_SHADOWS);
		glEnable(GL_CULL_FACE);
	}

	// The current colour is global GL state, so the caster colour must not reach the passes that
	// follow.
	glColor3f(1.f, 1.f, 1.f);
	m->shadow->EndRender();
}

// Draws hidden models as flat shapes in their player colour. Terrain and occluders first refill
// the cleared depth buffer without touching the picture; the models to be shown are then drawn
// with a reversed depth test, so only their covered parts appear.
void CRenderer::RenderSilhouettes()
{
	PROFILE("render silhouettes");
	CRendererInternals::Models& model = m->Model;

	const ExtensionQuery& haveExtension = g_ExtensionQuery ? g_ExtensionQuery : ExtensionQuery(ogl_HaveExtension);
	// A constant blend alpha needs this extension. Without it the alpha is 1 and the silhouettes
	// are drawn opaque, without stencil or blending.
	const float silhouetteAlpha = haveExtension("GL_EXT_blend_color") ? 0.75f : 1.f;

	glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
	glColorMask(0, 0, 0, 0);

	{
		PROFILE("render patches");
		// Only the faces turned away from the viewer are drawn, so a hill still covers what is
		// behind it while the ground a model stands on does not count as hiding it.
		glCullFace(GL_FRONT);
		m->terrainRenderer->RenderPatches(false);
		glCullFace(GL_BACK);
	}
	{
		PROFILE("render model occluders");
		m->CallModelRenderers(model.ModSolid, model.ModSolidInstancing, model.ModSolid, model.ModSolidInstancing, MODEL_SILHOUETTE_OCCLUDER);
	}
	{
		PROFILE("render transparent occluders");
		if (m_Options.m_RenderPath == RENDERPATH_SHADER)
		{
			// ModShaderSolidTex has no alpha test of its own, so it is set by hand, with the limit
			// the shadow casters use: texels of alpha 0.4 or less hide nothing.
			glEnable(GL_ALPHA_TEST);
			glAlphaFunc(GL_GREATER, 0.4f);
			model.Transp->Render(model.ModShaderSolidTex, MODEL_SILHOUETTE_OCCLUDER);
			glDisable(GL_ALPHA_TEST);
		}
		else
			model.Transp->Render(model.ModTransparentDepthShadow, MODEL_SILHOUETTE_OCCLUDER);
	}

	// Passes at or behind the stored depth. With an occluder at 0.4, a model part at 0.6 is drawn
	// and one at 0.2 is not; where nothing was drawn the depth is 1 and a part at 0.6 fails.
	glDepthFunc(GL_GEQUAL);
	glColorMask(1, 1, 1, 1);

	// Blending each pixel at most once needs the stencil; opaque silhouettes
	// only need to leave the depth alone.
	if (silhouetteAlpha < 1.f)
	{
		glEnable(GL_BLEND);
		// The weights are constants, so the alpha of the model does not matter: each pixel becomes
		// 0.75 of the player colour and 0.25 of the scene.
		glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
		pglBlendColorEXT(0, 0, 0, silhouetteAlpha);
		glEnable(GL_STENCIL_TEST);
		// The first fragment drawn at a pixel sets the stencil to 1 and later ones there fail, so
		// overlapping parts do not darken each other. Fragments that fail the depth test leave the
		// stencil alone and do not use up the pixel.
		glStencilFunc(GL_NOTEQUAL, 1, (GLuint)-1);
		glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
	}
	else
		glDepthMask(0);

	{
		PROFILE("render models");
		m->CallModelRenderers(model.ModSolidPlayer, model.ModSolidPlayerInstancing, model.ModSolidPlayer,
			model.ModSolidPlayerInstancing, MODEL_SILHOUETTE_DISPLAY);
	}

	// The normal test that Open set has to return, or everything drawn later would show only
	// behind other things.
	glDepthFunc(GL_LEQUAL);
	if (silhouetteAlpha < 1.f)
	{
		glDisable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		pglBlendColorEXT(0, 0, 0, 0);
		glDisable(GL_STENCIL_TEST);
	}
	else
		glDepthMask(1);
}

void CRenderer::RenderParticles()
{
	// The fixed path shows no particles at all.
	if (m_Options.m_RenderPath != RENDERPATH_SHADER)
		return;

	PROFILE("render particles");
	m->particleRenderer.RenderParticles();

	if (m_ModelRenderMode == POLYGON_EDGED)
	{
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
		glDisable(GL_TEXTURE_2D);
		glColor3f(0.0f, 0.5f, 0.0f);
		m->particleRenderer.RenderParticles(true);
		glColor3f(0.0f, 1.0f, 0.0f);
		m->particleRenderer.RenderBounds();
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	}
}

// Draws the volume of the cull camera twice, first as a faint white body at alpha 64 of 255, about
// a quarter, then as solid white lines. Depth writes are off so that it hides nothing drawn later,
// and culling is off so that its far sides show too.
void CRenderer::DisplayFrustum()
{
	glDepthMask(0);
	glDisable(GL_CULL_FACE);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glColor4ub(255, 255, 255, 64);
	m_CullCamera.Render(2);
	glDisable(GL_BLEND);

	glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
	glColor3ub(255, 255, 255);
	m_CullCamera.Render(2);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

	glEnable(GL_CULL_FACE);
	glDepthMask(1);
}

//------------------------------------------------------------------------
// The script object "Renderer"

namespace
{
	// Setters act only on a value that converts; whatever the conversion
	// raised is dropped, as accessor conversions are silent.
	template<typename T>
	bool Converted(JSContext* cx, JS::HandleValue value, T& out)
	{
		if (ToPrimitive<T>(cx, value, out))
			return true;
		ClearPendingConversionError(cx);
		return false;
	}
}

// Plain members are exposed directly where storing the value is enough. Accessor pairs are used
// where a write must also do something, such as choosing a modifier, rebuilding shaders or
// recreating the shadow texture.
void CRenderer::ScriptingInit()
{
	AddProperty(L"fastPlayerColor", &CRenderer::JSI_GetFastPlayerColor, &CRenderer::JSI_SetFastPlayerColor);
	AddProperty(L"renderpath", &CRenderer::JSI_GetRenderPath, &CRenderer::JSI_SetRenderPath);
	AddProperty(L"sortAllTransparent", &CRenderer::m_SortAllTransparent);
	AddProperty(L"displayFrustum", &CRenderer::m_DisplayFrustum);
	AddProperty(L"shadowZBias", &CRenderer::m_ShadowZBias);
	AddProperty(L"shadowMapSize", &CRenderer::m_ShadowMapSize);
	AddProperty(L"disableCopyShadow", &CRenderer::m_DisableCopyShadow);
	AddProperty(L"shadows", &CRenderer::JSI_GetShadows, &CRenderer::JSI_SetShadows);
	AddProperty(L"depthTextureBits", &CRenderer::JSI_GetDepthTextureBits, &CRenderer::JSI_SetDepthTextureBits);
	AddProperty(L"shadowAlphaFix", &CRenderer::JSI_GetShadowAlphaFix, &CRenderer::JSI_SetShadowAlphaFix);
	AddProperty(L"shadowPCF", &CRenderer::JSI_GetShadowPCF, &CRenderer::JSI_SetShadowPCF);
	AddProperty(L"skipSubmit", &CRenderer::m_SkipSubmit);
	AddProperty(L"skySet", &CRenderer::JSI_GetSky, &CRenderer::JSI_SetSky);
	CJSObject<CRenderer, false>::ScriptingInit("Renderer");
}

JS::Value CRenderer::JSI_GetFastPlayerColor(JSContext*)
{
	return ToJSVal(m_FastPlayerColor);
}

void CRenderer::JSI_SetFastPlayerColor(JSContext* cx, JS::HandleValue value)
{
	// Needs no initial value, since it is read only after a successful conversion.
	bool fast;
	if (Converted(cx, value, fast))
		SetFastPlayerColor(fast);
}

JS::Value CRenderer::JSI_GetRenderPath(JSContext*)
{
	return ToJSVal(GetRenderPathName(m_Options.m_RenderPath));
}

void CRenderer::JSI_SetRenderPath(JSContext* cx, JS::HandleValue value)
{
	// The stored path can differ from the name given: an unknown name becomes the default, and
	// SetRenderPath may fall back to fixed. Reading the property afterwards gives the path in use.
	CStr8 name;
	if (Converted(cx, value, name))
		SetRenderPath(GetRenderPathByName(name));
}

JS::Value CRenderer::JSI_GetShadows(JSContext*)
{
	return ToJSVal(m_Options.m_Shadows);
}

void CRenderer::JSI_SetShadows(JSContext* cx, JS::HandleValue value)
{
	// A successful write marks the shaders dirty even when the value is the same as before, at the
	// cost of one reload.
	if (Converted(cx, value, m_Options.m_Shadows))
		MakeShadersDirty();
}

JS::Value CRenderer::JSI_GetShadowPCF(JSContext*)
{
	return ToJSVal(m_Options.m_ShadowPCF);
}

void CRenderer::JSI_SetShadowPCF(JSContext* cx, JS::HandleValue value)
{
	if (Converted(cx, value, m_Options.m_ShadowPCF))
		ReloadShaders();
}

JS::Value CRenderer::JSI_GetShadowAlphaFix(JSContext*)
{
	return ToJSVal(m_Options.m_ShadowAlphaFix);
}

void CRenderer::JSI_SetShadowAlphaFix(JSContext* cx, JS::HandleValue value)
{
	if (Converted(cx, value, m_Options.m_ShadowAlphaFix))
		m->shadow->RecreateTexture();
}

JS::Value CRenderer::JSI_GetDepthTextureBits(JSContext*)
{
	// The depth is kept by the shadow map and not among the options, so both accessors go straight
	// to it.
	return ToJSVal(m->shadow->GetDepthTextureBits());
}

void CRenderer::JSI_SetDepthTextureBits(JSContext* cx, JS::HandleValue value)
{
	int bits;
	if (Converted(cx, value, bits))
		m->shadow->SetDepthTextureBits(bits);
}

JS::Value CRenderer::JSI_GetSky(JSContext*)
{
	return ToJSVal(m->skyManager.GetSkySet());
}

void CRenderer::JSI_SetSky(JSContext* cx, JS::HandleValue value)
{
	// A value that does not convert leaves the current sky in place.
	CStrW name;
	if (Converted(cx, value, name))
		m->skyManager.SetSkySet(name);
}
