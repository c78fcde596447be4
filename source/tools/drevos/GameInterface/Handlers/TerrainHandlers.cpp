/*
 * Answers the UI's queries about terrain textures and passability classes, and carries out its
 * three painting commands. Each command first calls Start, which moves the shared brush and looks
 * up the texture, and gives up if that fails. It then writes tiles through m_Deltas, keeps the
 * dirty range in step and ends with MarkRange; undo and redo work from the recorded deltas. The
 * previews read texture pixels back from OpenGL, so that query needs a current context on its
 * thread.
 */
#include <GL/gl.h>

#include <algorithm>
#include <cwchar>
#include <queue>
#include <utility>
#include <vector>

#include "graphics/RenderableObject.h"
#include "graphics/TerrainTextureEntry.h"
#include "graphics/TerrainTextureManager.h"
#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/helpers/Grid.h"
#include "simulation2/system/CmpPtr.h"
#include "tools/drevos/GameInterface/Brushes.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/TerrainArrays.h"

namespace DrevosMessage {

// Without a texture manager the answer is an empty list, not an error.
QUERYHANDLER(GetTerrainGroups)
{
	std::vector<std::wstring> names;
	if (CTerrainTextureManager::IsInitialised())
		for (const CTerrainTextureManager::GroupMap::value_type& group : CTerrainTextureManager::GetSingleton().GetGroups())
			names.push_back(CStr8(group.first).FromUTF8());
	msg->groupNames = names;
}

// Level 1 (half size) of the entry's texture, centred in w x h, or its base
// colour when that level is smaller.
static sTerrainGroupPreview MakePreview(CTerrainTextureEntry* entry, int w, int h)
{
	sTerrainGroupPreview preview;
	preview.name = CStr8(entry->GetTag()).FromUTF8();
	std::vector<unsigned char> pixels((size_t)std::max(w, 0) * std::max(h, 0) * 3, 0);

	// These stay 0 when the entry has no texture, which sends a preview of positive size to the
	// base colour branch below.
	GLint tw = 0, th = 0;
	const CTexturePtr& texture = entry->GetTexture();
	if (texture)
	{
		texture->Bind(0);
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &tw);
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_HEIGHT, &th);
	}
	if (tw < w || th < h)
	{
		// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x804020 gives the bytes
		// 128, 64, 32.
		const u32 colour = entry->GetBaseColor();
		for (size_t p = 0; p + 2 < pixels.size(); p += 3)
		{
			pixels[p] = (colour >> 16) & 0xff;
			pixels[p + 1] = (colour >> 8) & 0xff;
			pixels[p + 2] = colour & 0xff;
		}
	}
	else
	{
		std::vector<unsigned char> level((size_t)tw * th * 3);
		// The buffer has no room for row padding. With OpenGL's default alignment of 4, a level 2
		// pixels wide would take 8 bytes a row instead of 6 and run past its end. The default is
		// put back after the read.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, level.data());
		glPixelStorei(GL_PACK_ALIGNMENT, 4);
		// Counted in pixels, not bytes. For a 128 x 128 level and a 120 x 40 preview it is 88 *
		// 128 / 2 + 8 / 2 = 5636, which is row 44, column 4.
		const size_t offset = ((size_t)(th - h) * tw) / 2 + (size_t)(tw - w) / 2;
		for (int y = 0; y < h; ++y)
			std::copy_n(&level[(offset + (size_t)y * tw) * 3], (size_t)w * 3, &pixels[(size_t)y * w * 3]);
	}

	preview.loaded = texture && texture->IsLoaded();
	preview.imageWidth = w;
	preview.imageHeight = h;
	preview.imageData = pixels;
	return preview;
}

QUERYHANDLER(GetTerrainGroupPreviews)
{
	std::vector<sTerrainGroupPreview> previews;
	if (CTerrainTextureManager::IsInitialised())
	{
		CTerrainGroup* group = CTerrainTextureManager::GetSingleton().FindGroup(CStrW(msg->groupName.Unwrap()).ToUTF8());
		for (CTerrainTextureEntry* entry : group->GetTerrains())
			previews.push_back(MakePreview(entry, msg->imageWidth, msg->imageHeight));
	}
	// Sorted by the decoded name, comparing character codes, so the order does not depend on the
	// locale.
	std::sort(previews.begin(), previews.end(), [](const sTerrainGroupPreview& a, const sTerrainGroupPreview& b) {
		return wcscmp(a.name.Unwrap().c_str(), b.name.Unwrap().c_str()) < 0;
	});
	msg->previews = previews;
}

// The list stays empty without a simulation or without a pathfinder component in it.
QUERYHANDLER(GetTerrainPassabilityClasses)
{
	std::vector<std::wstring> names;
	if (CSimulation2* sim = GetEditorSimulation())
	{
		CmpPtr<ICmpPathfinder> cmpPathfinder(*sim, SYSTEM_ENTITY);
		if (cmpPathfinder)
			// The map's order is the names' byte order.
			for (const std::pair<const std::string, u16>& cls : cmpPathfinder->GetPassabilityClasses())
				names.push_back(CStr8(cls.first).FromUTF8());
	}
	msg->classNames = names;
}

// What the three painting commands share: the texture, the record of changed
// tiles and the tile range (end exclusive) they lie in.
class PaintingCommand : public TerrainCommandState<TerrainTileArray, DIRTY_INDICES>
{
protected:
	// The brush moved to position; false (after an error naming the texture)
	// when the texture is unknown, and the command is then refused.
	bool Start(const char* command, const Position& position, const Shareable<std::wstring>& textureName, long& x0, long& z0)
	{
		// The brush is global: the corner found here, and the size and weights PaintTerrain reads
		// later, all belong to this position.
		g_CurrentBrush.m_Centre = position.GetWorldSpace(false);
		g_CurrentBrush.GetBottomLeft(x0, z0);
		// The range starts empty at the brush's corner and Widen only grows it, so it keeps
		// reaching that corner. With x0 = 10, retexturing column 3 gives 3 to 10, and then column
		// 12 gives 3 to 13.
		m_DirtyX0 = m_DirtyX1 = x0;
		m_DirtyZ0 = m_DirtyZ1 = z0;
		m_Texture = nullptr;
		if (CTerrainTextureManager::IsInitialised())
			m_Texture = CTerrainTextureManager::GetSingleton().FindTexture(CStrW(textureName.Unwrap()).ToUTF8());
		if (!m_Texture)
		{
			LOGERROR(L"%hs refused: there is no terrain texture '%ls'", command, textureName.Unwrap().c_str());
			return false;
		}
		return true;
	}

	void Widen(long x, long z)
	{
		m_DirtyX0 = std::min(m_DirtyX0, (long long)x);
		m_DirtyZ0 = std::min(m_DirtyZ0, (long long)z);
		m_DirtyX1 = std::max(m_DirtyX1, (long long)x + 1);
		m_DirtyZ1 = std::max(m_DirtyZ1, (long long)z + 1);
	}

	// Sets the tile to the command's texture, keeping its priority.
	void Retexture(long x, long z)
	{
		TerrainTile tile = m_Deltas.get(x, z);
		tile.texture = m_Texture;
		m_Deltas.set(x, z, tile);
		Widen(x, z);
	}

	CTerrainTextureEntry* m_Texture = nullptr;
};

}	// namespace DrevosMessage

BEGIN_COMMAND(PaintTerrain), public PaintingCommand
{
public:
	void Do() override
	{
		long x0, z0;
		if (!Start("PaintTerrain", msg->position, msg->texture, x0, z0))
			return Refuse();
		const long W = g_CurrentBrush.m_Width;
		const long H = g_CurrentBrush.m_Height;
		// Painting on top takes a priority at least that of every unpainted
		// neighbour and above every neighbour of another texture; beneath
		// mirrors it through d = -1.
		const long long d = (msg->priority == 0) ? 1 : -1;
		// Starting from 0 keeps priorities from going below 0 on top, or above 0 beneath. On top,
		// a neighbour of another texture at 3 gives 4 and one of the same texture at 5 gives 5, so
		// the tiles get 5. Beneath, another texture at -3 gives 3 + 1 = 4, so they get -4.
		long long m = 0;
		for (long j = -1; j <= H; ++j)
			for (long i = -1; i <= W; ++i)
			{
				// Tiles about to be painted do not count, as their old priorities are overwritten.
				// The loops run one tile past the brush on each side to take in its surroundings.
				if (g_CurrentBrush.GetWeight(i, j) > 0.5f)
					continue;
				if (!m_Deltas.IsInside(x0 + i, z0 + j))
					continue;
				const TerrainTile tile = m_Deltas.get(x0 + i, z0 + j);
				const long long value = d * tile.priority + (tile.texture == m_Texture ? 0 : 1);
				m = std::max(m, value);
			}
		for (long j = 0; j < H; ++j)
			for (long i = 0; i < W; ++i)
				if (g_CurrentBrush.GetWeight(i, j) > 0.5f && m_Deltas.IsInside(x0 + i, z0 + j))
				{
					TerrainTile tile;
					tile.texture = m_Texture;
					tile.priority = d * m;
					m_Deltas.set(x0 + i, z0 + j, tile);
				}
		// Covers the brush's whole rectangle, including tiles that a low weight or the map's edge
		// left unpainted.
		m_DirtyX1 = x0 + W;
		m_DirtyZ1 = z0 + H;
		MarkRange();
	}
	void Undo() override { UndoDeltas(); }
	void Redo() override { RedoDeltas(); }
	void MergeIntoPrevious(cPaintTerrain* previous) { MergeInto(*previous); }
};
END_COMMAND(PaintTerrain)

BEGIN_COMMAND(ReplaceTerrain), public PaintingCommand
{
public:
	void Do() override
	{
		long x0, z0;
		if (!Start("ReplaceTerrain", msg->position, msg->texture, x0, z0))
			return Refuse();
		// Outside the map only tiles without a texture match.
		const CTerrainTextureEntry* replaced = m_Deltas.IsInside(x0, z0) ? m_Deltas.get(x0, z0).texture : nullptr;
		// Nothing would change, so no tile is recorded and no range marked.
		if (replaced == m_Texture)
			return;
		const long tps = m_Deltas.GetTilesPerSide();
		for (long z = 0; z < tps; ++z)
			for (long x = 0; x < tps; ++x)
				if (m_Deltas.get(x, z).texture == replaced)
					Retexture(x, z);
		MarkRange();
	}
	void Undo() override { UndoDeltas(); }
	void Redo() override { RedoDeltas(); }
};
END_COMMAND(ReplaceTerrain)

BEGIN_COMMAND(FillTerrain), public PaintingCommand
{
public:
	void Do() override
	{
		long x0, z0;
		if (!Start("FillTerrain", msg->position, msg->texture, x0, z0))
			return Refuse();
		if (!m_Deltas.IsInside(x0, z0))
			return;
		// Read before the first write, since the start tile itself is retextured and could no
		// longer tell which texture to look for.
		const CTerrainTextureEntry* replaced = m_Deltas.get(x0, z0).texture;
		if (replaced == m_Texture)
			return;
		// Breadth first over edge neighbours only: a fill never passes
		// diagonally between two tiles of another texture.
		const long tps = m_Deltas.GetTilesPerSide();
		SparseGrid<bool> visited((u16)tps, (u16)tps);
		std::queue<std::pair<u16, u16>> queue;
		// Tiles are marked when queued, not when taken out, so one reached from several sides
		// enters the queue only once.
		visited.set(x0, z0, true);
		queue.push(std::make_pair((u16)x0, (u16)z0));
		while (!queue.empty())
		{
			const long x = queue.front().first;
			const long z = queue.front().second;
			queue.pop();
			// A tile of another texture ends the spread here: it is neither changed nor are its
			// neighbours queued.
			if (m_Deltas.get(x, z).texture != replaced)
				continue;
			Retexture(x, z);
			const long next[4][2] = { { x - 1, z }, { x + 1, z }, { x, z - 1 }, { x, z + 1 } };
			for (const long* n : next)
				if (n[0] >= 0 && n[0] < tps && n[1] >= 0 && n[1] < tps && !visited.get(n[0], n[1]))
				{
					visited.set(n[0], n[1], true);
					queue.push(std::make_pair((u16)n[0], (u16)n[1]));
				}
		}
		MarkRange();
	}
	void Undo() override { UndoDeltas(); }
	void Redo() override { RedoDeltas(); }
};
END_COMMAND(FillTerrain)
