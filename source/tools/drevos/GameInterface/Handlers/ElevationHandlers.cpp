#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/RenderableObject.h"
#include "tools/drevos/GameInterface/Brushes.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/TerrainArrays.h"

namespace DrevosMessage {
namespace {

// Truncation toward zero that cannot overflow: a weight may be NaN (it still
// counts as inside the brush, but moves nothing).
int Truncate(float x)
{
	if (!(x == x))
		return 0;
	return (int)std::min(std::max(x, -2147483520.f), 2147483520.f);
}

// Each tool's last resolved stroke position, the default of a drag's
// "unchanged" steps, and the fraction of the amounts not yet applied.
struct ToolState
{
	CVector3D previousPosition = CVector3D(0.f, 0.f, 0.f);
	float roundingError = 0.f;

	// The whole part of amount, plus what the carried fractions add up to;
	// the fraction of a negative amount only lowers the carry.
	int CarriedAmount(float amount)
	{
		int n = Truncate(amount);
		roundingError += amount - n;
		if (roundingError >= 1.f)
		{
			const int k = Truncate(roundingError);
			n += k;
			roundingError -= k;
		}
		return n;
	}
};

ToolState g_AlterState, g_SmoothState, g_FlattenState;

// The brush moved to the stroke's position: its bottom-left vertex.
void StartStroke(ToolState& state, const Position& position, long& x0, long& z0)
{
	const CVector3D p = position.GetWorldSpace(state.previousPosition, false);
	g_CurrentBrush.m_Centre = p;
	state.previousPosition = p;
	g_CurrentBrush.GetBottomLeft(x0, z0);
}

}	// namespace

// The three tools set the range of the brush they worked with.
class ElevationCommand : public TerrainCommandState<TerrainArray, DIRTY_VERTICES>
{
protected:
	void SetRange(long x0, long z0)
	{
		m_DirtyX0 = x0;
		m_DirtyZ0 = z0;
		m_DirtyX1 = x0 + g_CurrentBrush.m_Width;
		m_DirtyZ1 = z0 + g_CurrentBrush.m_Height;
	}
};

}	// namespace DrevosMessage

BEGIN_COMMAND(AlterElevation), public ElevationCommand
{
public:
	void Do() override
	{
		long x0, z0;
		StartStroke(g_AlterState, msg->position, x0, z0);
		const int n = g_AlterState.CarriedAmount(msg->amount);
		for (long j = 0; j < g_CurrentBrush.m_Height; ++j)
			for (long i = 0; i < g_CurrentBrush.m_Width; ++i)
			{
				const float w = g_CurrentBrush.GetWeight(i, j);
				if (w != 0.f)
					m_Deltas.RaiseVertex(x0 + i, z0 + j, Truncate(w * n));
			}
		SetRange(x0, z0);
		MarkRange();
	}
	void Undo() override { UndoDeltas(); }
	void Redo() override { RedoDeltas(); }
	void MergeIntoPrevious(cAlterElevation* previous) { MergeInto(*previous); }
};
END_COMMAND(AlterElevation)

BEGIN_COMMAND(SmoothElevation), public ElevationCommand
{
public:
	void Do() override
	{
		long x0, z0;
		StartStroke(g_SmoothState, msg->position, x0, z0);
		const int n = g_SmoothState.CarriedAmount(msg->amount);
		const long W = g_CurrentBrush.m_Width;
		const long H = g_CurrentBrush.m_Height;
		const long vps = m_Deltas.GetVerticesPerSide();
		// The interior cells move toward the mean of their 3 x 3 block; the
		// outer ring only feeds the means.
		if (W >= 3 && H >= 3 && vps > 0)
		{
			std::vector<float> means((W - 2) * (H - 2), 0.f);
			for (long j = 0; j < H; ++j)
				for (long i = 0; i < W; ++i)
				{
					const long vi = std::min(std::max(x0 + i, 0L), vps - 1);
					const long vj = std::min(std::max(z0 + j, 0L), vps - 1);
					const float h = m_Deltas.get(vi, vj) / 9.f;
					for (long jj = std::max(j - 1, 1L); jj <= std::min(j + 1, H - 2); ++jj)
						for (long ii = std::max(i - 1, 1L); ii <= std::min(i + 1, W - 2); ++ii)
							means[(ii - 1) + (jj - 1) * (W - 2)] += h;
				}
			for (long j = 1; j < H - 1; ++j)
				for (long i = 1; i < W - 1; ++i)
				{
					const float w = g_CurrentBrush.GetWeight(i, j);
					if (w != 0.f)
						m_Deltas.MoveVertexTowards(x0 + i, z0 + j, Truncate(means[(i - 1) + (j - 1) * (W - 2)]), Truncate(w * n));
				}
		}
		SetRange(x0, z0);
		MarkRange();
	}
	void Undo() override { UndoDeltas(); }
	void Redo() override { RedoDeltas(); }
	void MergeIntoPrevious(cSmoothElevation* previous) { MergeInto(*previous); }
};
END_COMMAND(SmoothElevation)

BEGIN_COMMAND(FlattenElevation), public ElevationCommand
{
public:
	void Do() override
	{
		long x0, z0;
		StartStroke(g_FlattenState, msg->position, x0, z0);
		const int n = Truncate(msg->amount);
		const long vps = m_Deltas.GetVerticesPerSide();
		if (vps > 0)
		{
			long ci, cj;
			g_CurrentBrush.GetCentre(ci, cj);
			const int target = m_Deltas.get(std::min(std::max(ci, 0L), vps - 1), std::min(std::max(cj, 0L), vps - 1));
			for (long j = 0; j < g_CurrentBrush.m_Height; ++j)
				for (long i = 0; i < g_CurrentBrush.m_Width; ++i)
				{
					const float w = g_CurrentBrush.GetWeight(i, j);
					if (w != 0.f)
						m_Deltas.MoveVertexTowards(x0 + i, z0 + j, target, Truncate(w * n) + 1);
				}
		}
		SetRange(x0, z0);
		MarkRange();
	}
	void Undo() override { UndoDeltas(); }
	void Redo() override { RedoDeltas(); }
	void MergeIntoPrevious(cFlattenElevation* previous) { MergeInto(*previous); }
};
END_COMMAND(FlattenElevation)
