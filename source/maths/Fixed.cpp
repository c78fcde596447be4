#include "maths/Fixed.h"

namespace
{
	// Shared by the narrow and wide parsers: any character type whose digits,
	// signs and '.' have their ASCII values.
	template<typename Char>
	CFixed ParseFixed(const Char* s, size_t len)
	{
		size_t pos = 0;
		bool negative = false;
		if (pos < len && (s[pos] == '+' || s[pos] == '-'))
		{
			negative = (s[pos] == '-');
			++pos;
		}

		// Integer part, wrapping in 32 bits like the rest of the arithmetic.
		u32 raw = 0;
		while (pos < len && s[pos] >= '0' && s[pos] <= '9')
		{
			raw = raw * 10u + ((u32)(s[pos] - '0') << 16);
			++pos;
		}

		// Up to five decimals; the fraction is floored, never rounded up, so
		// further digits would not change it toward the next raw value.
		if (pos < len && s[pos] == '.')
		{
			++pos;
			u64 f = 0;
			u64 p = 1;
			for (int digits = 0; digits < 5 && pos < len && s[pos] >= '0' && s[pos] <= '9'; ++digits, ++pos)
			{
				f = f * 10 + (u64)(s[pos] - '0');
				p *= 10;
			}
			raw += (u32)((f * 65536) / p);
		}

		if (negative)
			raw = 0u - raw;
		return CFixed::FromInternalValue((i32)raw);
	}

	void AppendUnsigned(std::string& out, u32 n)
	{
		char buf[16];
		size_t i = sizeof(buf);
		do
		{
			buf[--i] = (char)('0' + n % 10);
			n /= 10;
		}
		while (n != 0);
		out.append(buf + i, sizeof(buf) - i);
	}

	// P(x) = x * (pi - x^2 * (84094 - x^2 * (pi - 3))) / 2 in 16.16, the
	// quadrant polynomial shared by sine and cosine.
	CFixed SinPolynomial(CFixed x)
	{
		const CFixed x2 = x.Mul(x);
		CFixed u = CFixed::FromInternalValue(84094) - x2.Mul(CFixed::FromInternalValue(9279));
		u = CFixed::FromInternalValue(205887) - u.Mul(x2);
		const CFixed r = x.Mul(u);
		return r / 2;
	}
}

template<>
CFixed CFixed::FromString(const std::string& s)
{
	return ParseFixed(s.data(), s.size());
}

template<>
CFixed CFixed::FromString(const std::wstring& s)
{
	// Converting to UTF-8 first would give the same result: only ASCII
	// characters can take part in a number, and every other character (in
	// whatever encoding) stops the parse where it stands.
	return ParseFixed(s.data(), s.size());
}

template<>
std::string CFixed::ToString() const
{
	std::string out;
	u32 m = (u32)value;
	if (value < 0)
	{
		out += '-';
		m = 0u - m;	// the smallest value gives 2^31
	}

	AppendUnsigned(out, m >> 16);

	const u64 f = m & 0xFFFF;
	if (f == 0)
		return out;

	// Emit decimals until the prefix read so far (d, over p) parses back to f.
	// A last digit one higher is taken when that already parses back, which
	// keeps the text as short as possible.
	out += '.';
	u64 d = 0;
	u64 p = 1;
	for (;;)
	{
		p *= 10;
		const u64 e = (p * f) >> 16;
		const u64 digit = e - 10 * d;
		d = e;
		if ((e * 65536) / p == f)
		{
			out += (char)('0' + digit);
			break;
		}
		if (digit <= 8 && ((e + 1) * 65536) / p == f)
		{
			out += (char)('0' + digit + 1);
			break;
		}
		out += (char)('0' + digit);
	}
	return out;
}

template<>
CFixed CFixed::Pi()
{
	return FromInternalValue(205887);
}

void sincos_approx(CFixed a, CFixed& sin_out, CFixed& cos_out)
{
	const i32 one = 65536;

	// Quarter turns, then the non-negative remainder modulo 4.0.
	i32 t = FixedDetail::Wrap32(FixedDetail::Asr64((i64)a.GetInternalValue() * 41721, 16));
	t = t % 0x40000;
	if (t < 0)
		t += 0x40000;

	i32 s, c;
	if (t < one)
	{
		s = t;
		c = one - t;
	}
	else if (t < 2 * one)
	{
		s = 2 * one - t;
		c = one - t;
	}
	else if (t < 3 * one)
	{
		s = 2 * one - t;
		c = t - 3 * one;
	}
	else
	{
		s = t - 4 * one;
		c = t - 3 * one;
	}

	sin_out = SinPolynomial(CFixed::FromInternalValue(s));
	cos_out = SinPolynomial(CFixed::FromInternalValue(c));
}

CFixed atan2_approx(CFixed y, CFixed x)
{
	const i32 xr = x.GetInternalValue();
	const i32 yr = y.GetInternalValue();
	if (xr == 0 && yr == 0)
		return CFixed();

	const i32 ay = y.Abs().GetInternalValue();

	i32 num, den, base;
	if (xr >= 0)
	{
		num = (i32)((u32)xr - (u32)ay);
		den = (i32)((u32)xr + (u32)ay);
		base = 51472;	// pi/4
	}
	else
	{
		num = (i32)((u32)xr + (u32)ay);
		den = (i32)((u32)ay - (u32)xr);
		base = 154415;	// 3pi/4
	}

	// The denominator wraps to zero only for x = y = -32768.0. Taking the
	// quotient as 0 there gives that diagonal's true angle, -3pi/4, instead of
	// a division by zero.
	const i64 q = (den == 0) ? 0 : ((i64)num * 65536) / (i64)den;
	const i32 angle = (i32)((u32)base - (u32)FixedDetail::Wrap32(FixedDetail::Asr64(q * 51472, 16)));

	const CFixed result = CFixed::FromInternalValue(angle);
	return (yr >= 0) ? result : -result;
}
