/*
 * Ties an entity to the graphical unit that stands for it: it creates the unit from the actor
 * named in the template, moves it with the entity's position and hands its model to the renderer.
 * Init must come first, and everything after it hangs on the unit pointer, which stays null
 * without a unit manager or when creation fails. Turn updates choose between idle, walk and run,
 * interpolation settles visibility, transform and colour, and render submission acts on the
 * visibility stored there. Other components steer it through setters for animation, colour and
 * variables.
 */
#include "simulation2/components/ICmpVisual.h"

#include <cmath>

#include "graphics/Model.h"
#include "graphics/ObjectBase.h"
#include "graphics/ObjectEntry.h"
#include "graphics/Unit.h"
#include "graphics/UnitAnimation.h"
#include "graphics/UnitManager.h"
#include "kt/CStr.h"
#include "maths/Frustum.h"
#include "renderer/Scene.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpVision.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// The unit showing an entity. Presentation only: the one field that is
// synchronised state is the shading colour, set to white in every run so that
// games with and without graphics save and hash the same bytes.
class CCmpVisualActor : public ICmpVisual
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Update_Final);
		componentManager.SubscribeToMessageType(MT_Interpolate);
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
		componentManager.SubscribeToMessageType(MT_OwnershipChanged);
		// Subscribed globally because a terrain change is not addressed to this entity; the
		// message carries the tile range that was altered.
		componentManager.SubscribeGloballyToMessageType(MT_TerrainChanged);
	}

	DEFAULT_COMPONENT_ALLOCATOR(VisualActor)

	static std::string GetSchema()
	{
		return "<a:help>Display the unit using the engine's actor system.</a:help>"
			"<a:example>"
				"<Actor>units/figure.xml</Actor>"
			"</a:example>"
			"<a:example>"
				"<Actor>structures/house.xml</Actor>"
				"<FoundationActor>structures/foundation.xml</FoundationActor>"
			"</a:example>"
			"<element name='Actor' a:help='Filename of the actor to be used for this unit'>"
				"<text/>"
			"</element>"
			"<optional>"
				"<element name='FoundationActor' a:help='Filename of the actor to be used the foundation while this unit is being constructed'>"
					"<text/>"
				"</element>"
			"</optional>"
			"<optional>"
				"<element name='Foundation' a:help='Used internally; if present the unit will be rendered as a foundation'>"
					"<empty/>"
				"</element>"
			"</optional>"
			"<element name='SilhouetteDisplay'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='SilhouetteOccluder'>"
				"<data type='boolean'/>"
			"</element>";
	}

	std::wstring m_ActorName;
	// Null without graphics, after a failed creation and after Deinit, so each public method that
	// touches it tests it first. The private helpers don't, and rely on their callers having done
	// so.
	CUnit* m_Unit = nullptr;
	CFixed m_R, m_G, m_B;
	// Written by Interpolate and read by RenderSubmit. It starts hidden, so nothing is drawn until
	// an interpolation has placed the model.
	ICmpRangeManager::ELosVisibility m_Visibility = ICmpRangeManager::VIS_HIDDEN;

	// Zero means that a fixed animation is playing; a nonzero value lets UpdateMovementAnimation
	// take over at each turn.
	float m_RunThreshold = 0.f;
	// This field and those below hold the last SelectAnimation request, so that Hotload can replay
	// it on a new unit. Movement states are not recorded here.
	std::string m_AnimName;
	bool m_AnimOnce = false;
	float m_AnimSpeed = 1.f;
	std::wstring m_SoundGroup;
	float m_AnimDesync = 0.f;
	float m_AnimSyncRepeatTime = 0.f;

	// The foundation actor is used only when the template has both elements: Foundation without
	// FoundationActor falls back to Actor. Colour and actor name are set before the graphics
	// check, since serialization needs them in either kind of run.
	void Init(const CParamNode& paramNode) override
	{
		m_Unit = nullptr;
		m_R = m_G = m_B = CFixed::FromInt(1);
		m_Visibility = ICmpRangeManager::VIS_HIDDEN;
		// Read also without graphics, so that state dumps of both kinds of run
		// name the same actor.
		if (paramNode.GetChild("Foundation").IsOk() && paramNode.GetChild("FoundationActor").IsOk())
			m_ActorName = paramNode.GetChild("FoundationActor").ToString();
		else
			m_ActorName = paramNode.GetChild("Actor").ToString();
		if (!GetSimContext().HasUnitManager())
			return;

		m_Unit = GetSimContext().GetUnitManager().CreateUnit(m_ActorName, GetEntityId(), std::set<CStr8>());
		if (!m_Unit)
			return;

		int flags = 0;
		if (paramNode.GetChild("SilhouetteDisplay").ToBool())
			flags |= MODEL_SILHOUETTE_DISPLAY;
		if (paramNode.GetChild("SilhouetteOccluder").ToBool())
			flags |= MODEL_SILHOUETTE_OCCLUDER;
		// ToCModel gives null for actors that are not ordinary models, and those get no silhouette
		// flags.
		if (CModel* model = m_Unit->GetModel().ToCModel())
			model->AddFlagsRec(flags);

		m_Unit->SetID(GetEntityId());
		SelectAnimation("idle", false, 0.f, L"");
	}

	void Deinit() override
	{
		if (m_Unit)
		{
			GetSimContext().GetUnitManager().DeleteUnit(m_Unit);
			m_Unit = nullptr;
		}
	}

	void Serialize(ISerializer& serialize) override
	{
		// The name goes into debug output only, which is why Deserialize has no matching read.
		if (serialize.IsDebug())
			serialize.String("actor", m_ActorName, 0, 256);
		serialize.NumberFixed_Unbounded("r", m_R);
		serialize.NumberFixed_Unbounded("g", m_G);
		serialize.NumberFixed_Unbounded("b", m_B);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Init rebuilds the unit from the template and resets the colour to white, so it has to
		// run before the saved colour is read. The three reads keep the order of Serialize.
		// Animation is not saved and restarts as idle.
		Init(paramNode);
		deserialize.NumberFixed_Unbounded("r", m_R);
		deserialize.NumberFixed_Unbounded("g", m_G);
		deserialize.NumberFixed_Unbounded("b", m_B);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		// This check covers all the handlers below, which use the unit without testing it again.
		if (!m_Unit)
			return;
		switch (msg.GetType())
		{
		case MT_Update_Final:
			UpdateMovementAnimation(static_cast<const CMessageUpdate_Final&>(msg).turnLength);
			break;
		case MT_Interpolate:
		{
			const CMessageInterpolate& interpolate = static_cast<const CMessageInterpolate&>(msg);
			Interpolate(interpolate.frameTime, interpolate.offset);
			break;
		}
		case MT_RenderSubmit:
		{
			const CMessageRenderSubmit& submit = static_cast<const CMessageRenderSubmit&>(msg);
			RenderSubmit(submit.collector, submit.frustum, submit.culling);
			break;
		}
		case MT_OwnershipChanged:
			m_Unit->GetModel().SetPlayerID(static_cast<const CMessageOwnershipChanged&>(msg).to);
			break;
		case MT_TerrainChanged:
		{
			const CMessageTerrainChanged& changed = static_cast<const CMessageTerrainChanged&>(msg);
			m_Unit->GetModel().SetTerrainDirty(changed.i0, changed.j0, changed.i1, changed.j1);
			break;
		}
		default:
			break;
		}
	}

	CBound GetBounds() override
	{
		if (!m_Unit)
			return CBound();
		return m_Unit->GetModel().GetWorldBounds();
	}

	CVector3D GetPosition() override
	{
		if (!m_Unit)
			return CVector3D();
		return m_Unit->GetModel().GetTransform().GetTranslation();
	}

	std::wstring GetActorShortName() override
	{
		if (!m_Unit)
			return std::wstring();
		return m_Unit->GetObject().m_Base->m_ShortName;
	}

	std::wstring GetProjectileActor() override
	{
		if (!m_Unit)
			return std::wstring();
		return m_Unit->GetObject().m_ProjectileModelName;
	}

	// Yields the zero vector when there is no unit, no ordinary model or no ammo prop, so callers
	// can't tell these cases from a real point at the origin.
	CVector3D GetProjectileLaunchPoint() override
	{
		if (!m_Unit)
			return CVector3D();
		CModel* model = m_Unit->GetModel().ToCModel();
		if (!model)
			return CVector3D();
		// Prop transforms follow the parent's pose and may be out of date, so they are brought up
		// to date before the ammo prop is read.
		model->ValidatePosition();
		CModelAbstract* ammo = model->FindFirstAmmoProp();
		return ammo ? ammo->GetTransform().GetTranslation() : CVector3D();
	}

	void SelectAnimation(const std::string& name, bool once, float speed, const std::wstring& soundgroup) override
	{
		if (!m_Unit)
			return;
		// Infinite, NaN and negative speeds become 1; zero is kept.
		if (!std::isfinite(speed) || speed < 0.f)
			speed = 1.f;
		// Ends movement mode; otherwise the next turn update would replace the animation chosen
		// here.
		m_RunThreshold = 0.f;
		m_AnimName = name;
		m_AnimOnce = once;
		m_AnimSpeed = speed;
		m_SoundGroup = soundgroup;
		m_AnimDesync = 0.05f;
		// A new animation drops the earlier repeat time, and Hotload takes zero to mean there is
		// none to restore.
		m_AnimSyncRepeatTime = 0.f;

		m_Unit->SetEntitySelection(m_AnimName);
		if (m_Unit->GetAnimation())
			m_Unit->GetAnimation()->SetAnimationState(m_AnimName, m_AnimOnce, m_AnimSpeed, m_AnimDesync, m_SoundGroup);
	}

	// Shows walk at once, then leaves the choice to each turn update. With a threshold of zero the
	// updates do nothing and walk stays.
	void SelectMovementAnimation(float runThreshold) override
	{
		if (!m_Unit)
			return;
		m_RunThreshold = runThreshold;
		SetMovementState("walk", 1.f);
	}

	void SetAnimationSyncRepeat(float repeattime) override
	{
		if (!m_Unit)
			return;
		m_AnimSyncRepeatTime = repeattime;
		if (m_Unit->GetAnimation())
			m_Unit->GetAnimation()->SetAnimationSyncRepeat(repeattime);
	}

	void SetAnimationSyncOffset(float actiontime) override
	{
		if (m_Unit && m_Unit->GetAnimation())
			m_Unit->GetAnimation()->SetAnimationSyncOffset(actiontime);
	}

	// Stores the colour even without a unit, because it is serialized and must match in every run.
	// The model receives it at the next Interpolate that finds the entity not hidden; the fourth
	// argument is ignored.
	void SetShadingColour(const CFixed& r, const CFixed& g, const CFixed& b, const CFixed&) override
	{
		m_R = r;
		m_G = g;
		m_B = b;
	}

	void SetVariable(const std::string& name, float value) override
	{
		if (m_Unit)
			m_Unit->GetModel().SetEntityVariable(name, value);
	}

	void Hotload(const Path& name) override
	{
		if (!m_Unit)
			return;
		// Letter case is ignored in the comparison, and changes to files other than this actor's
		// are skipped.
		if (CStrW(name.string()).LowerCase() != CStrW(m_ActorName).LowerCase())
			return;
		// The replacement is created before the old unit is deleted, so a failed load leaves the
		// old one on display.
		CUnit* unit = GetSimContext().GetUnitManager().CreateUnit(m_ActorName, GetEntityId(), std::set<CStr8>());
		if (!unit)
			return;

		// Read before the old unit is deleted. The owner in particular must be carried over, as it
		// otherwise arrives only with an ownership message.
		const CColor shading = m_Unit->GetModel().GetShadingColor();
		const int player = m_Unit->GetModel().GetPlayerID();
		GetSimContext().GetUnitManager().DeleteUnit(m_Unit);
		m_Unit = unit;
		m_Unit->SetID(GetEntityId());

		// Replays the last SelectAnimation request. In movement mode the next turn update puts the
		// walk, run or idle state back.
		m_Unit->SetEntitySelection(m_AnimName);
		if (CUnitAnimation* animation = m_Unit->GetAnimation())
		{
			animation->SetAnimationState(m_AnimName, m_AnimOnce, m_AnimSpeed, m_AnimDesync, m_SoundGroup);
			if (m_AnimSyncRepeatTime != 0.f)
				animation->SetAnimationSyncRepeat(m_AnimSyncRepeatTime);
		}
		m_Unit->GetModel().SetShadingColor(shading);
		m_Unit->GetModel().SetPlayerID(player);
	}

private:
	void SetMovementState(const char* name, float speed)
	{
		m_Unit->SetEntitySelection(name);
		if (m_Unit->GetAnimation())
			m_Unit->GetAnimation()->SetAnimationState(name, false, speed, 0.f, L"");
	}

	void UpdateMovementAnimation(CFixed turnLength)
	{
		if (m_RunThreshold == 0.f)
			return;
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return;
		const float seconds = turnLength.ToFloat();
		// Guards the division below; written so that NaN would be turned away too.
		if (!(seconds > 0.f))
			return;
		// Distance over the turn gives units per second. With a threshold of 10 and a turn of 0.5
		// s, travelling 4 gives 8 and walks, while travelling 5 gives 10 and runs, since reaching
		// the threshold counts as running.
		const float speed = cmpPosition->GetDistanceTravelled().ToFloat() / seconds;
		if (speed == 0.f)
			SetMovementState("idle", 1.f);
		else if (speed < m_RunThreshold)
			SetMovementState("walk", speed);
		else
			SetMovementState("run", speed);
	}

	void Interpolate(float frameTime, float frameOffset)
	{
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition)
			return;
		if (!cmpPosition->IsInWorld())
		{
			// Without this, RenderSubmit would go on drawing an entity that has left the world at
			// its last place.
			m_Visibility = ICmpRangeManager::VIS_HIDDEN;
			return;
		}

		CmpPtr<ICmpVision> cmpVision(GetSimContext(), GetEntityId());
		if (cmpVision && cmpVision->GetAlwaysVisible())
			m_Visibility = ICmpRangeManager::VIS_VISIBLE;
		else
		{
			// With no range manager there is nothing to hide the entity, so it counts as visible.
			CmpPtr<ICmpRangeManager> cmpRangeManager(GetSimContext(), SYSTEM_ENTITY);
			m_Visibility = cmpRangeManager
				? cmpRangeManager->GetLosVisibility(GetEntityId(), GetSimContext().GetCurrentDisplayedPlayer())
				: ICmpRangeManager::VIS_VISIBLE;
		}

		const bool floating = m_Unit->GetObject().m_Base->m_Properties.m_FloatOnWater;
		// Transform and animation advance even while hidden, so the unit is in the right place and
		// pose when it comes into view. Only the steps below are saved for units that will be
		// drawn.
		m_Unit->GetModel().SetTransform(cmpPosition->GetInterpolatedTransform(frameOffset, floating));
		m_Unit->UpdateModel(frameTime);

		if (m_Visibility != ICmpRangeManager::VIS_HIDDEN)
		{
			m_Unit->GetModel().ValidatePosition();
			m_Unit->GetModel().SetShadingColor(CColor(m_R.ToFloat(), m_G.ToFloat(), m_B.ToFloat(), 1.f));
		}
	}

	void RenderSubmit(SceneCollector& collector, const CFrustum& frustum, bool culling)
	{
		if (m_Visibility == ICmpRangeManager::VIS_HIDDEN)
			return;
		CModelAbstract& model = m_Unit->GetModel();
		// The bounds take in attached props, so a unit whose body is off screen is still submitted
		// if a prop's box shows. Without culling the test is skipped.
		if (culling && !frustum.IsBoxVisible(CVector3D(0, 0, 0), model.GetBoundsRec()))
			return;
		collector.SubmitRecursive(&model);
	}
};

REGISTER_COMPONENT_TYPE(VisualActor)
