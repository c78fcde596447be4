// The brush and the terrain commands over a small terrain of the editor world:
// heights and tiles are read back after each step and after undo and redo.

#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/MiniPatch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainProperties.h"
#include "graphics/TerrainTextureManager.h"
#include "kt/CLogger.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "tools/drevos/GameInterface/Brushes.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/tests/support/NullEditorSession.h"
#include "tools/drevos/GameInterface/tests/support/TestHeap.h"

namespace DrevosMessage {
// The handler factories and message wrappers are declared by hand, so these signatures must stay
// in step with their definitions.
cmdHandler cAlterElevation_create();
cmdHandler cSmoothElevation_create();
cmdHandler cFlattenElevation_create();
cmdHandler cPaintTerrain_create();
cmdHandler cReplaceTerrain_create();
cmdHandler cFillTerrain_create();
void fBrush_wrapper(IMessage*);
void fBrushPreview_wrapper(IMessage*);
}	// namespace DrevosMessage

using namespace DrevosMessage;

namespace {

// Builds a default record on the shareable heap. A command record is handed to its command through
// the factory and not deleted here, while a message record stays with the test, which calls
// ShareableDelete after the wrapper returns.
template<typename D>
D* NewRecord()
{
	return new (ShareableMallocFptr(sizeof(D))) D();
}

// The world point of vertex (i, j).
Position AtVertex(long i, long j)
{
	// Vertices lie 4 world units apart, so vertex (3, 3) is the point (12, 0, 12).
	return Position(i * 4.f, 0.f, j * 4.f);
}

void SetBrush(long w, long h, float weight)
{
	g_CurrentBrush.SetData(w, h, std::vector<float>(w * h, weight));
}

// Gives each test a flat terrain of one patch, 17 x 17 vertices and 16 x 16 tiles, with its own
// command history. The brush is a global shared by all tests, so TearDown has to reset it.
class TerrainToolsTest : public TestHeapTest
{
protected:
	void SetUp() override
	{
		TestHeapTest::SetUp();
		test_ClearDisplayedErrors();
		m_Terrain.Initialize(1, nullptr);
		m_World.terrain = &m_Terrain;
		SetEditorSession(&m_World);
	}

	void TearDown() override
	{
		// The history goes first, while the session and the heap are still in place, because its
		// commands hold heap records and refer to the terrain.
		m_Proc.Destroy();
		SetEditorSession(nullptr);
		g_CurrentBrush.SetData(0, 0, {});
		g_CurrentBrush.SetRenderEnabled(false);
		test_ClearDisplayedErrors();
		TestHeapTest::TearDown();
	}

	// Heights are stored row by row: with 17 vertices per side, (3, 3) is element 3 + 3 * 17 = 54.
	// The reference lets tests write heights directly, outside the undo history.
	u16& Height(long i, long j) { return m_Terrain.GetHeightMap()[i + j * m_Terrain.GetVerticesPerSide()]; }
	std::vector<u16> Heights() const
	{
		const u16* h = m_Terrain.GetHeightMap();
		return std::vector<u16>(h, h + m_Terrain.GetVerticesPerSide() * m_Terrain.GetVerticesPerSide());
	}

	// Works for any elevation record with a position and an amount. Each call submits a separate
	// command; joining them into one step takes an explicit Merge.
	template<typename D>
	void Elevation(cmdHandler create, const Position& position, float amount)
	{
		D* data = NewRecord<D>();
		data->position = position;
		data->amount = amount;
		m_Proc.Submit(create(data));
	}
	void Alter(const Position& p, float amount) { Elevation<dAlterElevation>(cAlterElevation_create(), p, amount); }
	void Smooth(const Position& p, float amount) { Elevation<dSmoothElevation>(cSmoothElevation_create(), p, amount); }
	void Flatten(const Position& p, float amount) { Elevation<dFlattenElevation>(cFlattenElevation_create(), p, amount); }

	CTerrain m_Terrain;
	WorldEditorSession m_World;
	CommandProc m_Proc;
};

TEST(Brush, CentreAndExtents)
{
	struct Case
	{
		const char* name;
		long w, h;
		float x, z;
		long ci, cj, i0, j0, i1, j1;
	};
	// An odd side rounds the position to a vertex: 5.9 / 4 = 1.475 gives 1. An even side centres
	// between two vertices, so half a cell comes off first: 17 / 4 - 0.5 = 3.75 gives 4. The first
	// covered index is centre - (size - 1) / 2 in whole numbers and the last is size - 1 further,
	// so width 4 at centre 4 covers 3 to 6.
	const Case cases[] = {
		{ "odd brush: the nearest vertex", 1, 1, 5.9f, 5.9f, 1, 1, 1, 1, 1, 1 },
		{ "even brush: the point between the middle vertices", 2, 2, 5.9f, 5.9f, 1, 1, 1, 1, 2, 2 },
		{ "5 x 5 on vertex (10, 10)", 5, 5, 40.f, 40.f, 10, 10, 8, 8, 12, 12 },
		{ "4 x 3 at (17, 9)", 4, 3, 17.f, 9.f, 4, 2, 3, 1, 6, 3 },
	};
	for (const Case& c : cases)
	{
		Brush brush;
		brush.SetData(c.w, c.h, std::vector<float>(c.w * c.h, 1.f));
		brush.m_Centre = CVector3D(c.x, 0.f, c.z);
		long ci, cj, i0, j0, i1, j1;
		brush.GetCentre(ci, cj);
		brush.GetBottomLeft(i0, j0);
		brush.GetTopRight(i1, j1);
		EXPECT_EQ(c.ci, ci) << c.name;
		EXPECT_EQ(c.cj, cj) << c.name;
		EXPECT_EQ(c.i0, i0) << c.name;
		EXPECT_EQ(c.j0, j0) << c.name;
		EXPECT_EQ(c.i1, i1) << c.name;
		EXPECT_EQ(c.j1, j1) << c.name;
	}
}

TEST(Brush, WeightsOutsideOrMissingReadZero)
{
	test_ClearDisplayedErrors();
	Brush brush;
	// Four weights for six vertices: the mismatch is reported, yet the weights that were given
	// remain readable.
	brush.SetData(3, 2, { 0.1f, 0.2f, 0.3f, 0.4f });
	EXPECT_TRUE(test_DisplayedErrorsContain(L"data.size() == (size_t)(w*h)"));
	EXPECT_FLOAT_EQ(0.2f, brush.GetWeight(1, 0));
	EXPECT_FLOAT_EQ(0.4f, brush.GetWeight(0, 1)) << "row by row";
	EXPECT_EQ(0.f, brush.GetWeight(1, 1)) << "beyond the stored weights";
	// Column 3 of row 0 would land on element 3, the 0.4 of the next row, if only the flat index
	// were checked. Zero shows that the column itself is tested.
	EXPECT_EQ(0.f, brush.GetWeight(3, 0));
	EXPECT_EQ(0.f, brush.GetWeight(-1, 0));
	test_ClearDisplayedErrors();
}

TEST(Brush, TileLookFromTheCornerWeights)
{
	struct Case
	{
		const char* name;
		std::vector<float> weights;	// 2 x 2: the one tile's corners
		float fill;
		bool outline;
		float outlineAlpha;
	};
	// The fill alpha is 0.8 times the average of the four corners: (0.6 + 0 + 0.6 + 0) / 4 = 0.3
	// gives 0.24. An average of 0.1 still fills faintly at 0.08 but gets no outline.
	const Case cases[] = {
		{ "full weight", { 1.f, 1.f, 1.f, 1.f }, 0.8f, true, 0.4f },
		{ "average 0.3", { 0.6f, 0.f, 0.6f, 0.f }, 0.24f, true, 0.2f },
		{ "average 0.1: no outline", { 0.4f, 0.f, 0.f, 0.f }, 0.08f, false, 0.f },
	};
	for (const Case& c : cases)
	{
		Brush brush;
		brush.SetData(2, 2, c.weights);
		brush.m_Centre = CVector3D(40.f, 0.f, 40.f);
		long i0, j0;
		brush.GetBottomLeft(i0, j0);
		const BrushTileLook look = GetBrushTileLook(brush, i0, j0);
		EXPECT_NEAR(c.fill, look.fillAlpha, 1e-6f) << c.name;
		EXPECT_EQ(c.outline, look.drawOutline) << c.name;
		// The outline alpha is compared only when an outline is drawn; otherwise its value carries
		// no meaning here.
		if (c.outline)
		{
			EXPECT_NEAR(c.outlineAlpha, look.outlineAlpha, 1e-6f) << c.name;
		}
	}
}

TEST_F(TerrainToolsTest, BrushMessagesSetWeightsAndPreview)
{
	mBrush* brush = NewRecord<mBrush>();
	brush->width = 2;
	brush->height = 1;
	brush->data = std::vector<float>{ 0.5f, 1.f };
	fBrush_wrapper(brush);
	// The message is freed before the weights are read, so the brush must hold its own copy of
	// them.
	ShareableDelete(brush);
	EXPECT_EQ(2, g_CurrentBrush.m_Width);
	EXPECT_FLOAT_EQ(1.f, g_CurrentBrush.GetWeight(1, 0));

	// Enabling twice in a row mimics a moving cursor: the second message meets a preview that is
	// already on.
	for (int k = 0; k < 2; ++k)
	{
		mBrushPreview* preview = NewRecord<mBrushPreview>();
		preview->enable = true;
		preview->position = Position(8.f, 0.f, 12.f);
		fBrushPreview_wrapper(preview);
		ShareableDelete(preview);
	}
	EXPECT_TRUE(g_CurrentBrush.GetOverlay());
	EXPECT_EQ(12.f, g_CurrentBrush.m_Centre.Z);
}

TEST_F(TerrainToolsTest, AlterSaturatesAndUndoes)
{
	SetBrush(1, 1, 1.f);
	Height(3, 3) = 65500;
	Height(5, 5) = 30;
	// Heights are 16-bit, so 65500 + 100 has to stop at 65535 and 30 - 50 at 0; plain unsigned
	// arithmetic would wrap around.
	Alter(AtVertex(3, 3), 100.f);
	Alter(AtVertex(5, 5), -50.f);
	EXPECT_EQ(65535, Height(3, 3));
	EXPECT_EQ(0, Height(5, 5));
	// Undo has to restore the saved heights. Subtracting the amount again would give 65535 - 100 =
	// 65435 instead of 65500.
	m_Proc.Undo();
	m_Proc.Undo();
	EXPECT_EQ(65500, Height(3, 3));
	EXPECT_EQ(30, Height(5, 5));
}

TEST_F(TerrainToolsTest, AlterCarriesFractions)
{
	SetBrush(1, 1, 1.f);
	std::vector<int> raised;
	for (int k = 0; k < 4; ++k)
	{
		const int before = Height(4, 4);
		Alter(AtVertex(4, 4), 0.25f);
		raised.push_back(Height(4, 4) - before);
	}
	// Heights are whole numbers, so the remainder must survive from one command to the next: 0.25,
	// 0.5 and 0.75 raise nothing, and the fourth quarter completes one unit.
	EXPECT_EQ((std::vector<int>{ 0, 0, 0, 1 }), raised);
	for (int k = 0; k < 4; ++k)
		Alter(AtVertex(4, 4), -0.25f);
	EXPECT_EQ(1, Height(4, 4)) << "a negative fraction never lowers";
}

TEST_F(TerrainToolsTest, MergedDragUndoesInOneStep)
{
	SetBrush(5, 5, 1.f);
	Height(8, 8) = 200;
	const std::vector<u16> before = Heights();
	Alter(AtVertex(8, 8), 10.f);
	// An unchanged position reuses the point of the step before, so this step raises the same 5 x
	// 5 area around (8, 8).
	Alter(Position::UnchangedPosition(), 10.f);
	// Merge folds the newest command into the one before it. Called after the second and third
	// steps, it leaves a single command.
	m_Proc.Merge();
	Alter(AtVertex(9, 8), 10.f);
	m_Proc.Merge();
	const std::vector<u16> after = Heights();
	// All three steps cover (8, 8): 200 + 3 * 10 = 230. The brush spans columns 6 to 10 at first
	// and 7 to 11 after the move, so the merged command must save the union of both areas for undo
	// to be complete.
	EXPECT_EQ(230, Height(8, 8));
	EXPECT_EQ(10, Height(11, 8)) << "only the third step reached column 11";
	ASSERT_EQ(1u, m_Proc.NumCommands());

	m_Proc.Undo();
	EXPECT_EQ(before, Heights()) << "one undo restores every height";
	m_Proc.Redo();
	EXPECT_EQ(after, Heights());
}

TEST_F(TerrainToolsTest, SmoothMovesInteriorTowardTheMean)
{
	struct Case
	{
		const char* name;
		long size;
		u16 flat;
		int drop;	// of every interior vertex
	};
	// Only vertices with all eight neighbours under the brush are smoothed: 7 to 9 on each axis
	// for the 5 x 5 brush, none for 2 x 2. The drop of 1 is rounding: when the float sum of nine
	// ninths falls just short of the flat height, cutting it to a whole number loses one unit.
	const Case cases[] = {
		{ "flat 9: the mean is exact", 5, 9, 0 },
		{ "flat 100", 5, 100, 0 },
		{ "flat 3: nine ninths sum below 3", 5, 3, 1 },
		{ "flat 1000", 5, 1000, 1 },
		{ "2 x 2 brush smooths nothing", 2, 3, 0 },
	};
	for (const Case& c : cases)
	{
		std::vector<u16> flat(17 * 17, c.flat);
		// Resets the whole map, so no case sees heights smoothed by the one before.
		m_Terrain.SetHeightMap(flat.data());
		SetBrush(c.size, c.size, 1.f);
		Smooth(AtVertex(8, 8), 5.f);
		EXPECT_EQ(c.flat - c.drop, Height(8, 8)) << c.name;
		if (c.size == 5)
		{
			EXPECT_EQ(c.flat - c.drop, Height(7, 9)) << c.name;
			EXPECT_EQ(c.flat, Height(6, 6)) << c.name << ": the outer ring never moves";
		}
	}
}

TEST_F(TerrainToolsTest, SmoothAveragesAPeak)
{
	SetBrush(3, 3, 1.f);
	Height(8, 8) = 900;
	// The mean is 900 / 9 = 100, a drop of 800. The amount of 1000 allows more than that, so this
	// also shows that smoothing stops at the mean.
	Smooth(AtVertex(8, 8), 1000.f);
	EXPECT_EQ(100, Height(8, 8)) << "the 3 x 3 mean";
}

TEST_F(TerrainToolsTest, FlattenStepsTowardTheCentreWithoutOvershoot)
{
	// Three columns by one row touch (7, 8), (8, 8) and (9, 8). The height under the centre, 50,
	// is the target for the other two.
	SetBrush(3, 1, 1.f);
	Height(8, 8) = 50;
	Height(7, 8) = 47;
	Height(9, 8) = 60;
	Flatten(AtVertex(8, 8), 0.f);
	EXPECT_EQ(48, Height(7, 8)) << "amount 0 still moves one unit";
	EXPECT_EQ(59, Height(9, 8));
	// From 48 and 59 a full step of 10 would give 58 and 49, each past the target, so both have to
	// stop at 50.
	Flatten(AtVertex(8, 8), 10.f);
	EXPECT_EQ(50, Height(7, 8)) << "never past the target";
	EXPECT_EQ(50, Height(9, 8));
}

TEST_F(TerrainToolsTest, BrushOffTheMapAndAReplacedWorld)
{
	SetBrush(5, 5, 1.f);
	// Around (0, 16) the brush spans columns -2 to 2 and rows 14 to 18. Only columns 0 to 2 and
	// rows 14 to 16 exist, so the rest has to be clipped and (3, 14) lies just outside.
	Alter(AtVertex(0, 16), 7.f);
	EXPECT_EQ(7, Height(0, 16));
	EXPECT_EQ(7, Height(2, 14));
	EXPECT_EQ(0, Height(3, 14));

	// The second terrain has the same size, so writing the old heights into it would go unnoticed
	// by any bounds check; the test therefore looks at both terrains.
	CTerrain other;
	other.Initialize(1, nullptr);
	WorldEditorSession replaced;
	replaced.terrain = &other;
	SetEditorSession(&replaced);
	m_Proc.Undo();
	EXPECT_EQ(7, Height(0, 16)) << "the command's world is gone: undo changes nothing";
	EXPECT_EQ(0, other.GetHeightMap()[0 + 16 * 17]);
	// The replacement session and terrain are locals that die when the test body ends, before
	// TearDown destroys the history, so the fixture's session is put back.
	SetEditorSession(&m_World);
}

//-----------------------------------------------------------------------------
// Painting

class TerrainPaintTest : public TerrainToolsTest
{
protected:
	void SetUp() override
	{
		// The base fixture must run first, because the tiles set below belong to the terrain it
		// initialises.
		TerrainToolsTest::SetUp();
		CTerrainPropertiesPtr props = std::make_shared<CTerrainProperties>(CTerrainPropertiesPtr());
		// Commands look textures up by file name without folder or extension, so this entry
		// answers to "grass" and the next to "sand".
		m_A = m_Textures.AddTexture(props, L"art/textures/terrain/types/grass.png");
		m_B = m_Textures.AddTexture(props, L"art/textures/terrain/types/sand.png");
		for (long j = 0; j < 16; ++j)
			for (long i = 0; i < 16; ++i)
				SetTile(i, j, m_B, 0);
	}

	// Writes straight to the tile, outside the command history, so undo does not take these
	// changes back.
	void SetTile(long i, long j, CTerrainTextureEntry* tex, int priority)
	{
		m_Terrain.GetTile(i, j)->Tex = tex;
		m_Terrain.GetTile(i, j)->Priority = priority;
	}
	CTerrainTextureEntry* Tex(long i, long j) { return m_Terrain.GetTile(i, j)->Tex; }
	int Priority(long i, long j) { return m_Terrain.GetTile(i, j)->Priority; }

	// Fills the fields shared by the paint, replace and fill records. Assigning the texture name
	// makes the record's own heap copy, so the temporary string may go.
	template<typename D>
	D* Record(const Position& position, const wchar_t* texture)
	{
		D* data = NewRecord<D>();
		data->position = position;
		data->texture = std::wstring(texture);
		return data;
	}
	void Paint(const Position& p, const wchar_t* texture, int priority)
	{
		dPaintTerrain* data = Record<dPaintTerrain>(p, texture);
		data->priority = priority;
		m_Proc.Submit(cPaintTerrain_create()(data));
	}
	void Replace(const Position& p, const wchar_t* texture) { m_Proc.Submit(cReplaceTerrain_create()(Record<dReplaceTerrain>(p, texture))); }
	void Fill(const Position& p, const wchar_t* texture) { m_Proc.Submit(cFillTerrain_create()(Record<dFillTerrain>(p, texture))); }

	CTerrainTextureManager m_Textures;
	CTerrainTextureEntry* m_A = nullptr;
	CTerrainTextureEntry* m_B = nullptr;
};

TEST_F(TerrainPaintTest, PaintChoosesPriorityAgainstTheNeighbours)
{
	// One tile at (5, 5); its ring holds B at 5 and A at 7.
	SetBrush(1, 1, 1.f);
	// The 3 x 3 block is set to A first and two tiles are then overwritten, which leaves seven
	// neighbours of A and one of B.
	for (long j = 4; j <= 6; ++j)
		for (long i = 4; i <= 6; ++i)
			SetTile(i, j, m_A, 7);
	SetTile(5, 5, m_B, 0);
	SetTile(4, 5, m_B, 5);
	// Priority 0 paints on top: the tile must exceed the other texture's highest neighbour, 5, and
	// be no lower than its own texture's highest, 7.
	Paint(AtVertex(5, 5), L"grass", 0);
	EXPECT_EQ(m_A, Tex(5, 5));
	EXPECT_EQ(7, Priority(5, 5)) << "max(5 + 1, 7)";

	// Undoing brings the tile back to B at 0, so the next paint starts from the same surroundings.
	m_Proc.Undo();
	Paint(AtVertex(5, 5), L"grass", 1);
	EXPECT_EQ(0, Priority(5, 5)) << "beneath: -max(0, -5 + 1, -7)";
	m_Proc.Undo();
	EXPECT_EQ(m_B, Tex(5, 5));
	EXPECT_EQ(0, Priority(5, 5));

	SetTile(4, 5, m_B, -3);
	// Priority 1 paints beneath. With B at -3 the formula gives -max(0, 3 + 1, -7) = -4, where B
	// at 5 left the result at 0.
	Paint(AtVertex(5, 5), L"grass", 1);
	EXPECT_EQ(-4, Priority(5, 5)) << "strictly below the other texture's -3";
}

TEST_F(TerrainPaintTest, PaintTakesOnlyWeightsAboveHalfAndMerges)
{
	// The limit is exclusive: a weight of exactly 0.5 paints nothing. The loop below also looks
	// one tile beyond the brush on each side.
	SetBrush(3, 3, 0.5f);
	Paint(AtVertex(5, 5), L"grass", 0);
	for (long j = 3; j <= 7; ++j)
		for (long i = 3; i <= 7; ++i)
			EXPECT_EQ(m_B, Tex(i, j)) << i << "," << j;

	SetBrush(1, 1, 1.f);
	Paint(AtVertex(2, 2), L"grass", 0);
	Paint(AtVertex(3, 2), L"grass", 0);
	// The two paints touch different tiles, so the merged command has to remember both for the
	// single undo below.
	m_Proc.Merge();
	EXPECT_EQ(m_A, Tex(2, 2));
	EXPECT_EQ(m_A, Tex(3, 2));
	m_Proc.Undo();
	EXPECT_EQ(m_B, Tex(2, 2));
	EXPECT_EQ(m_B, Tex(3, 2));
}

TEST_F(TerrainPaintTest, ReplaceSwapsEveryTileAndKeepsPriorities)
{
	SetBrush(1, 1, 1.f);
	SetTile(9, 9, m_A, 3);
	SetTile(0, 0, m_B, 4);
	// The brush only picks the start tile, (1, 1). Each tile with that tile's texture changes
	// wherever it lies, even in the far corner, and keeps its priority, such as the 4 at (0, 0).
	Replace(AtVertex(1, 1), L"grass");
	EXPECT_EQ(m_A, Tex(15, 15));
	EXPECT_EQ(4, Priority(0, 0));
	m_Proc.Undo();
	EXPECT_EQ(m_B, Tex(15, 15));
	EXPECT_EQ(m_B, Tex(0, 0));
	EXPECT_EQ(4, Priority(0, 0));
	// This tile held A before the replace as well, so undo must leave it as it was.
	EXPECT_EQ(m_A, Tex(9, 9));

	Replace(AtVertex(9, 9), L"grass");
	EXPECT_EQ(m_B, Tex(0, 0)) << "the start tile already shows the texture";
}

TEST_F(TerrainPaintTest, FillStopsAtOtherTexturesAndNeverPassesDiagonally)
{
	// A closed diamond of A around (5, 5): its diagonal gaps do not leak.
	SetBrush(1, 1, 1.f);
	// These are the four edge neighbours of (5, 5). A fill that also stepped diagonally would
	// escape through (4, 4) and flood the map.
	for (const std::pair<long, long>& t : std::vector<std::pair<long, long>>{ { 5, 4 }, { 4, 5 }, { 6, 5 }, { 5, 6 } })
		SetTile(t.first, t.second, m_A, 0);
	Fill(AtVertex(5, 5), L"grass");
	EXPECT_EQ(m_A, Tex(5, 5));
	EXPECT_EQ(m_B, Tex(4, 4)) << "diagonal neighbour";
	EXPECT_EQ(m_B, Tex(0, 0));

	// From outside, the fill flows around the diamond and reaches (4, 4) through its edge
	// neighbours (3, 4) and (4, 3).
	Fill(AtVertex(0, 0), L"grass");
	EXPECT_EQ(m_A, Tex(15, 15));
	EXPECT_EQ(m_A, Tex(4, 4));
	m_Proc.Undo();
	EXPECT_EQ(m_B, Tex(15, 15));
	// Undo takes back the second fill only; (5, 5) was changed by the first, which stays in the
	// history.
	EXPECT_EQ(m_A, Tex(5, 5));

	// Tile indices run from 0 to 15, so both start points, at 40 and at -3, lie off the map.
	Fill(AtVertex(40, 40), L"sand");
	Fill(AtVertex(-3, 2), L"sand");
	EXPECT_EQ(m_A, Tex(5, 5)) << "a fill outside the map changes nothing";
	EXPECT_EQ(m_B, Tex(0, 2));
}

// Refused with an error that names the texture, and no step of the history.
TEST_F(TerrainPaintTest, AnUnknownTextureChangesNothing)
{
	SetBrush(3, 3, 1.f);
	{
		// Captures log output for this scope only. The refusal is expected in the log, while the
		// displayed errors checked afterwards must stay empty.
		TestLogger logger;
		Paint(AtVertex(5, 5), L"marble", 0);
		EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"PaintTerrain refused: there is no terrain texture 'marble'"))
			<< logger.GetOutput();
	}
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "an error, not a failed check";
	EXPECT_EQ(m_B, Tex(5, 5));
	EXPECT_EQ(0u, m_Proc.NumCommands());
	// With no command recorded, undo and redo have nothing to act on and must leave the tile
	// alone.
	m_Proc.Undo();
	m_Proc.Redo();
	EXPECT_EQ(m_B, Tex(5, 5));
}

}	// namespace
