// Hitpoints: damage lowers them, and at 0 the entity dies (it is destroyed
// and everyone hears a HealthChanged to 0 first, while it still exists).
function Health() {}

Health.prototype.Schema =
	"<element name='Max'><data type='positiveInteger'/></element>" +
	"<optional><element name='Initial'><data type='nonNegativeInteger'/></element></optional>" +
	"<optional><element name='RegenRate'><data type='nonNegativeInteger'/></element></optional>";

Health.prototype.Init = function()
{
	this.maxHitpoints = +this.template.Max;
	this.hitpoints = this.template.Initial !== undefined ? Math.min(+this.template.Initial, this.maxHitpoints) : this.maxHitpoints;
};

Health.prototype.GetHitpoints = function() { return this.hitpoints; };
Health.prototype.GetMaxHitpoints = function() { return this.maxHitpoints; };
Health.prototype.IsAlive = function() { return this.hitpoints > 0; };

// Lowers the hitpoints by a whole amount; true when that killed the entity.
// A dead entity takes no more damage, so two blows in one turn kill once.
Health.prototype.Reduce = function(amount)
{
	if (this.hitpoints <= 0 || !(amount > 0))
		return false;
	var from = this.hitpoints;
	this.hitpoints = Math.max(0, from - Math.floor(amount));
	Engine.PostMessage(this.entity, MT_HealthChanged, { "entity": this.entity, "from": from, "to": this.hitpoints });
	if (this.hitpoints > 0)
		return false;
	Engine.DestroyEntity(this.entity);
	return true;
};

Health.prototype.Increase = function(amount)
{
	if (this.hitpoints <= 0 || !(amount > 0))
		return;
	var from = this.hitpoints;
	this.hitpoints = Math.min(this.maxHitpoints, from + Math.floor(amount));
	if (this.hitpoints != from)
		Engine.PostMessage(this.entity, MT_HealthChanged, { "entity": this.entity, "from": from, "to": this.hitpoints });
};

Engine.RegisterComponentType(IID_Health, "Health", Health);
