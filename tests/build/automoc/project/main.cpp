int makeFirst();

int main()
{
    return makeFirst() > 0 ? 0 : 1;
}
