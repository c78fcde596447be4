// A melee attack: a blow of Damage every RepeatTime seconds at targets
// within Range metres (edge to edge) of the attacker.
function Attack() {}

Attack.prototype.Schema =
	"<element name='Melee'>" +
		"<element name='Damage'><data type='positiveInteger'/></element>" +
		"<element name='Range'><data type='decimal'/></element>" +
		"<element name='RepeatTime'><data type='decimal'/></element>" +
	"</element>";

Attack.prototype.Serialize = null;

Attack.prototype.GetRange = function() { return { "min": 0, "max": +this.template.Melee.Range }; };
// The same without an object: asked by every fighting unit every turn.
Attack.prototype.GetMaxRange = function() { return +this.template.Melee.Range; };
Attack.prototype.GetRepeatTime = function() { return +this.template.Melee.RepeatTime; };
Attack.prototype.GetDamage = function() { return +this.template.Melee.Damage; };

// The sample units fight only in melee, so melee is always their best attack.
Attack.prototype.GetBestAttack = function() { return "Melee"; };

// The timing of an attack type in milliseconds, as animations count time;
// undefined for a type the unit does not have.
Attack.prototype.GetTimers = function(type)
{
	if (type != "Melee")
		return undefined;
	return { "repeat": Math.round(this.GetRepeatTime() * 1000) };
};

// An entity can be attacked when it has hitpoints and another, non-gaia
// owner than the attacker.
Attack.prototype.CanAttack = function(target)
{
	var cmpHealth = Engine.QueryInterface(target, IID_Health);
	if (!cmpHealth || !cmpHealth.IsAlive())
		return false;
	// Asked for each time: an entity may gain its ownership after it was
	// first asked about.
	var own = Engine.QueryInterface(this.entity, IID_Ownership);
	var their = Engine.QueryInterface(target, IID_Ownership);
	return !!(own && their && their.GetOwner() > 0 && their.GetOwner() != own.GetOwner());
};

// One blow; true when it killed the target.
Attack.prototype.PerformAttack = function(target)
{
	var cmpHealth = Engine.QueryInterface(target, IID_Health);
	return !!cmpHealth && cmpHealth.Reduce(this.GetDamage());
};

Engine.RegisterComponentType(IID_Attack, "Attack", Attack);
