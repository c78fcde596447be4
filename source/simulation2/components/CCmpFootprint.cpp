// The flat outline of an entity (a rectangle or a circle with a height), and
// the search for a free place around it where a freshly produced unit can be
// put down: rings of candidates walked outward from the footprint's edge,
// each tested with the pathfinder's unit placement check. Candidates start in
// the middle (of the circle's heading, or of each side) and spread both ways,
// so a unit comes out at the front when it can.

#include "simulation2/components/ICmpFootprint.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/components/ICmpObstruction.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpUnitMotion.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

class CCmpFootprint : public ICmpFootprint
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Footprint)

	EShape m_Shape;
	CFixed m_Size0; // width (square) or radius (circle)
	CFixed m_Size1; // depth (square) or radius (circle)
	CFixed m_Height;

	static std::string GetSchema()
	{
		return
			"<a:help>Approximation of the entity's shape, for collision detection and outline rendering. "
			"Shapes are flat horizontal squares or circles, extended vertically to a given height.</a:help>"
			"<a:example>"
				"<Square width='3.0' depth='3.0'/>"
				"<Height>0.0</Height>"
			"</a:example>"
			"<a:example>"
				"<Circle radius='0.5'/>"
				"<Height>0.0</Height>"
			"</a:example>"
			"<choice>"
				"<element name='Square' a:help='Set the footprint to a square of the given size'>"
					"<attribute name='width' a:help='Size of the footprint along the left/right direction (in metres)'>"
						"<ref name='positiveDecimal'/>"
					"</attribute>"
					"<attribute name='depth' a:help='Size of the footprint along the front/back direction (in metres)'>"
						"<ref name='positiveDecimal'/>"
					"</attribute>"
				"</element>"
				"<element name='Circle' a:help='Set the footprint to a circle of the given size'>"
					"<attribute name='radius' a:help='Radius of the footprint (in metres)'>"
						"<ref name='positiveDecimal'/>"
					"</attribute>"
				"</element>"
			"</choice>"
			"<element name='Height' a:help='Vertical extent of the footprint (in metres)'>"
				"<ref name='nonNegativeDecimal'/>"
			"</element>";
	}

	void Init(const CParamNode& paramNode) override
	{
		if (paramNode.GetChild("Square").IsOk())
		{
			m_Shape = SQUARE;
			m_Size0 = paramNode.GetChild("Square").GetChild("@width").ToFixed();
			m_Size1 = paramNode.GetChild("Square").GetChild("@depth").ToFixed();
		}
		else if (paramNode.GetChild("Circle").IsOk())
		{
			m_Shape = CIRCLE;
			m_Size0 = m_Size1 = paramNode.GetChild("Circle").GetChild("@radius").ToFixed();
		}
		else
		{
			// Only possible without schema validation.
			m_Shape = CIRCLE;
			m_Size0 = m_Size1 = CFixed::FromInt(1);
		}
		m_Height = paramNode.GetChild("Height").ToFixed();
	}

	void Deinit() override {}

	void Serialize(ISerializer&) override {}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	void GetShape(EShape& shape, CFixed& size0, CFixed& size1, CFixed& height) override
	{
		shape = m_Shape;
		size0 = m_Size0;
		size1 = m_Size1;
		height = m_Height;
	}

	CFixedVector3D PickSpawnPoint(entity_id_t spawned) override
	{
		const CFixedVector3D error(CFixed::FromInt(-1), CFixed::FromInt(-1), CFixed::FromInt(-1));

		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return error;
		CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpObstructionManager)
			return error;
		CmpPtr<ICmpUnitMotion> cmpUnitMotion(GetSimContext(), spawned);
		if (!cmpUnitMotion)
			return error;
		CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpPathfinder)
			return error;

		CFixed spawnedRadius;
		ICmpObstructionManager::tag_t spawnedTag = 0;
		CmpPtr<ICmpObstruction> cmpSpawnedObstruction(GetSimContext(), spawned);
		if (cmpSpawnedObstruction)
		{
			spawnedRadius = cmpSpawnedObstruction->GetUnitRadius();
			spawnedTag = cmpSpawnedObstruction->GetObstruction();
		}
		const u16 passClass = cmpUnitMotion->GetPassabilityClass();

		const CFixedVector2D initialPos = cmpPosition->GetPosition2D();
		const CFixed initialAngle = cmpPosition->GetRotation().Y;

		// The spawned entity's own shape does not count against it.
		SkipTagObstructionFilter filter(spawnedTag);
		auto free = [&](CFixedVector2D p) {
			return cmpPathfinder->CheckUnitPlacement(filter, p.X, p.Y, spawnedRadius, passClass);
		};
		auto nextIndex = [](int n) { return n > 0 ? -n : 1 - n; };
		auto scale = [](CFixedVector2D d, CFixed f) { return CFixedVector2D(d.X.Mul(f), d.Y.Mul(f)); };

		const int rings = 5;
		for (int m = 0; m < rings; ++m)
		{
			const CFixed clearance = CFixed::FromInt(2 + 4 * m);

			if (m_Shape == CIRCLE)
			{
				const int k = 32 + 2 * m;
				const CFixed radius = clearance + spawnedRadius + m_Size0;
				const CFixed twoPi = CFixed::Pi() * 2;
				for (int n = 0; n < k / 2; n = nextIndex(n))
				{
					const CFixed fraction = CFixed::FromInternalValue((i32)((i64)n * 65536 / (k - 1)));
					const CFixed angle = initialAngle + fraction.Mul(twoPi);
					CFixed s, c;
					sincos_approx(angle, s, c);
					const CFixedVector2D p(initialPos.X + s.Mul(radius), initialPos.Y + c.Mul(radius));
					if (free(p))
						return CFixedVector3D(p.X, CFixed(), p.Y);
				}
			}
			else
			{
				const int k = 10 + 2 * m;
				CFixed s, c;
				sincos_approx(initialAngle, s, c);
				const CFixedVector2D u(c, -s), v(s, c);
				const CFixed w = m_Size0, h = m_Size1;
				const CFixed halfW = CFixed::FromInternalValue(w.GetInternalValue() / 2);
				const CFixed halfH = CFixed::FromInternalValue(h.GetInternalValue() / 2);
				const CFixed distance = clearance + spawnedRadius;

				struct Side
				{
					CFixedVector2D start, dir;
					CFixed length;
				};
				const Side sides[4] = {
					{ initialPos + scale(v, halfH + distance), u, w },
					{ initialPos + scale(u, halfW + distance), -v, h },
					{ initialPos - scale(u, halfW + distance), v, h },
					{ initialPos - scale(v, halfH + distance), -u, w },
				};
				for (const Side& side : sides)
				{
					const CFixed stepLength = (side.length + distance * 2) / (k - 2);
					const CFixedVector2D step = scale(side.dir, stepLength);
					for (int n = 0; n < k / 2; n = nextIndex(n))
					{
						const CFixedVector2D p(side.start.X + step.X * n, side.start.Y + step.Y * n);
						if (free(p))
							return CFixedVector3D(p.X, CFixed(), p.Y);
					}
				}
			}
		}
		return error;
	}
};

REGISTER_COMPONENT_TYPE(Footprint)
